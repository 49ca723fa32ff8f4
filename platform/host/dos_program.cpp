/* The host's program start and its output files: an unknown machine named
 * in the environment ends the program before anything is printed; the
 * keys' signal handlers and the terminal's restoration at exit are in
 * place before the run begins.
 *
 * An output file is written under a temporary name in its own folder
 * (".grelvo-PID-N.part": a dot file, which no pattern of the program's
 * matches unless it asks for dot files, and no picture's extension) and
 * renamed to its own name once it is complete, so that a run ended at any
 * moment, by SIGKILL or a crash too, leaves nothing incomplete under a
 * picture's name. A second signal removes the temporary file. A name
 * that exists as something other than a regular file (a device such as
 * /dev/null, a FIFO) is written in place: it is what the user named.
 *
 * With --png the core's BMP file is always written under a temporary name;
 * once it is complete it is turned into the PNG file (png_output.h), which
 * is written under a second temporary name and renamed to its own, the
 * BMP file removed: the PNG file is made from the very bytes the BMP file
 * would have had, so the two never differ in a pixel. */
#include "platform/dos.h"

#include "platform/host/kit_keys.h"
#include "platform/host/png_output.h"
#include "platform/model/machine.h"
#include "platform/posix/dos_reports.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

std::string temporary_path; /* empty: the file is written in place */
unsigned long temporaries_made;
bool png_chosen;

/* A new temporary file in path's folder, its name in temporary_path: the
 * descriptor, or -1 with errno. */
int open_temporary(const char *path)
{
    const char *slash = strrchr(path, '/');
    std::string folder = slash ? std::string(path, (size_t)(slash - path) + 1) : std::string();
    for (int tries = 0; tries < 100; tries++) {
        char name[64];
        snprintf(name, sizeof name, ".grelvo-%ld-%lu.part", (long)getpid(), temporaries_made++);
        temporary_path = folder + name;
        int fd = open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

/* Whether the final name may be written: a folder there cannot be, and a
 * file there must be one this user may write, as when it was opened in
 * place. Gives 0, -1 with errno, or 1 for a name to write in place. */
int check_final_name(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (!S_ISREG(st.st_mode))
        return 1;
    return access(path, W_OK) == 0 ? 0 : -1;
}

/* The complete BMP file at temporary_path becomes the PNG file path:
 * written under a temporary name of its own and renamed, or in place for
 * a name that is no regular file. 0, or -1 with errno; nothing of either
 * temporary file is left. */
int finish_png(const char *path)
{
    int bmp = open(temporary_path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = errno;
    unlink(temporary_path.c_str()); /* the open descriptor keeps its bytes */
    temporary_path.clear();
    if (bmp < 0) {
        errno = error;
        return -1;
    }
    int check = check_final_name(path);
    FILE *png = nullptr;
    if (check == 1) {
        png = fopen(path, "wb");
    } else if (check == 0) {
        int fd = open_temporary(path);
        png = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && !png)
            close(fd);
    }
    if (!png) {
        error = errno;
        close(bmp);
        if (!temporary_path.empty())
            unlink(temporary_path.c_str());
        temporary_path.clear();
        errno = error;
        return -1;
    }
    keys_output_file(temporary_path.empty() ? nullptr : temporary_path.c_str());
    int made = png_from_bmp(bmp, png);
    error = errno;
    close(bmp);
    if (fclose(png) != 0 && made == 0) {
        made = -1;
        error = errno;
    }
    keys_output_file(nullptr);
    if (made == 0 && !temporary_path.empty() && rename(temporary_path.c_str(), path) != 0) {
        made = -1;
        error = errno;
    }
    if (made != 0 && !temporary_path.empty())
        unlink(temporary_path.c_str());
    temporary_path.clear();
    errno = error;
    return made;
}

} // namespace

const char *dos_output_extension(void)
{
    return png_chosen ? ".png" : ".bmp";
}

int dos_output_choose_png(void)
{
    png_chosen = true;
    return 0;
}

void dos_program_start(void)
{
    if (!machine_environment_valid())
        exit(1);
    keys_start();
}

FILE *dos_output_open(const char *path)
{
    temporary_path.clear();
    int check = check_final_name(path);
    if (check < 0)
        return NULL;
    FILE *out = NULL;
    if (check == 1 && !png_chosen) {
        out = fopen(path, "wb");
    } else {
        int fd = open_temporary(path);
        if (fd < 0)
            return NULL;
        out = fdopen(fd, "wb");
        if (!out) {
            int error = errno;
            close(fd);
            unlink(temporary_path.c_str());
            errno = error;
            return NULL;
        }
    }
    if (!out)
        return NULL;
    keys_output_file(temporary_path.empty() ? NULL : temporary_path.c_str());
    written_files_add(path);
    return out;
}

int dos_output_done(const char *path)
{
    keys_output_file(NULL);
    if (png_chosen)
        return finish_png(path);
    if (temporary_path.empty())
        return 0;
    if (rename(temporary_path.c_str(), path) != 0)
        return -1;
    temporary_path.clear();
    return 0;
}

void dos_output_discard(const char *path)
{
    keys_output_file(NULL);
    if (temporary_path.empty()) {
        dos_remove_file(path);
        return;
    }
    int error = errno;
    unlink(temporary_path.c_str());
    temporary_path.clear();
    errno = error;
}
