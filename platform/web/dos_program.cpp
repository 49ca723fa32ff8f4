/* The web page's program start, and its output files, which the page
 * offers as downloads once they are complete. The files themselves are
 * emscripten's in-memory POSIX file system, searched by the same code as
 * on Linux (platform/posix/dos_files.cpp).
 *
 * The program always writes BMP files; with --png the page makes the PNG
 * file of each (png.js), with the alpha the BMP file carries and the
 * record of where its image came from, which reaches the page with the
 * file. */
#include "platform/dos.h"

#include "platform/posix/dos_reports.h"
#include "platform/web/web.h"
#include "roundtrip/output_origin.h"
#include "roundtrip/round_trip_command.h"

#include <emscripten.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static char output_being_written[DOS_PATH_SIZE + DOS_NAME_SIZE + 16];
static bool png_chosen = false;
/* The origin record's text of the next output image, and of the file being
 * written: "" for none. */
static std::string origin_kept;
static std::string origin_of_file;

/* Module.onFileWritten(path, origin): an output file is complete (a file
 * that could not be finished is removed before this is called); origin is
 * the text of its image's origin record, "" when it has none or no PNG
 * file is made of it. */
EM_JS(void, page_file_written, (const char *path, const char *origin), {
    if (Module.onFileWritten)
        Module.onFileWritten(UTF8ToString(path), UTF8ToString(origin));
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
    origin_of_file.swap(origin_kept);
    origin_kept.clear();
    return out;
}

int dos_output_done(FILE *out, const char *path)
{
    (void)path;
    if (fclose(out) != 0)
        return -1;
    if (output_being_written[0])
        page_file_written(output_being_written, origin_of_file.c_str());
    output_being_written[0] = 0;
    origin_of_file.clear();
    return 0;
}

void dos_output_discard(const char *path)
{
    output_being_written[0] = 0;
    dos_remove_file(path);
}

/* Where each output's image came from, kept for the file that is opened
 * next: only PNG files record it. */
void dos_output_origin(const struct dos_output_origin *origin)
{
    if (png_chosen)
        origin_kept = origin_text(origin_of_output(origin));
}

/* The round trip, as on Linux: the page gives its pictures and files
 * their own names in /in and takes what it writes from /out. */
int dos_round_trip(int argc, char **argv)
{
    return round_trip_main(argc, argv);
}

/* The page writes BMP files; with --png it makes the PNG file of each
 * itself, from the file's bytes (png.js), under the name ending in .png. */
const char *dos_output_extension(void)
{
    return ".bmp";
}

/* The BMP files then carry alpha where the page asked for it: the page
 * knows which, as it gave --alpha. */
int dos_output_choose_png(int with_alpha)
{
    (void)with_alpha;
    png_chosen = true;
    return 0;
}

/* A long save (a large image, many rows of zeros) yields as a converter
 * run does between two images, so that keys and the page's messages get
 * in meanwhile. */
void dos_output_block(void)
{
    web_yield_when_busy();
}
