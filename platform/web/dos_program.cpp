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
#include <sys/stat.h>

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

void dos_output_file(const char *path)
{
    if (path) {
        /* Among the files of this run, so that a later image that would
         * get the same name takes another one, as on Linux. */
        written_files_add(path);
        size_t length = strlen(path);
        if (length < sizeof output_being_written)
            memcpy(output_being_written, path, length + 1);
        return;
    }
    if (!output_being_written[0])
        return;
    struct stat status;
    if (stat(output_being_written, &status) == 0)
        page_file_written(output_being_written);
    output_being_written[0] = 0;
}

/* A long save (a large image, many rows of zeros) yields as a converter
 * run does between two images, so that keys and the page's messages get
 * in meanwhile. */
void dos_output_block(void)
{
    web_yield_when_busy();
}
