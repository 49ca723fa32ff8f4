/* The web page's program start, and its output files, which the page
 * offers as downloads once they are complete. The files themselves are
 * emscripten's in-memory POSIX file system, searched by the same code as
 * on Linux (platform/posix/dos_files.cpp). */
#include "platform/dos.h"

#include "platform/posix/dos_reports.h"
#include "platform/web/web.h"

#include <emscripten.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static char output_being_written[DOS_PATH_SIZE + DOS_NAME_SIZE + 16];

/* Module.onFileWritten(path): an output file is complete (a file that
 * could not be finished is removed before this is called). */
EM_JS(void, page_file_written, (const char *path), {
    if (Module.onFileWritten)
        Module.onFileWritten(UTF8ToString(path));
});

/* The screen as the run leaves it (restored at its end) reaches the page. */
static void present_at_exit(void)
{
    web_present_picture(0);
}

void dos_program_start(void)
{
    atexit(present_at_exit);
    web_reports_start();
}

void dos_program_end(int status)
{
    exit(status);
}

/* The page's files live in memory and its runs cannot be killed half
 * way through a save: each is written in place and offered once done. */
FILE *dos_output_open(const char *path)
{
    FILE *out = fopen(path, "wb");
    if (out)
        written_files_add(path); /* a later image takes another name */
    size_t length = strlen(path);
    if (out && length < sizeof output_being_written)
        memcpy(output_being_written, path, length + 1);
    return out;
}

int dos_output_done(FILE *out, const char *path)
{
    (void)path;
    if (fclose(out) != 0)
        return -1;
    if (output_being_written[0])
        page_file_written(output_being_written);
    output_being_written[0] = 0;
    return 0;
}

void dos_output_discard(const char *path)
{
    output_being_written[0] = 0;
    dos_remove_file(path);
}

/* Where each output's image came from: the page makes its PNG files itself
 * and does not record it yet. */
void dos_output_origin(const struct dos_output_origin *origin)
{
    (void)origin;
}

/* The page has no command line of the round trip: it will make TIM images
 * and patched files from its own choices. */
int dos_round_trip(int argc, char **argv)
{
    (void)argc;
    report_line((std::string("grelvo: ") + argv[0] + ": not here").c_str());
    return -1;
}

/* The page writes BMP files; it makes its PNG downloads itself, from
 * them (page.js). */
const char *dos_output_extension(void)
{
    return ".bmp";
}

int dos_output_choose_png(int with_alpha)
{
    (void)with_alpha;
    return -1;
}

/* A long save (a large image, many rows of zeros) yields as a converter
 * run does between two images, so that keys and the page's messages get
 * in meanwhile. */
void dos_output_block(void)
{
    web_yield_when_busy();
}
