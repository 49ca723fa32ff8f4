/* The host's program start and its output files: an unknown machine named
 * in the environment ends the program before anything is printed; the
 * keys' signal handlers and the terminal's restoration at exit are in
 * place before the run begins.
 *
 * An output file gets its name only once it is complete, so that a run
 * ended at any moment, by SIGKILL or a crash too, leaves nothing
 * incomplete under a picture's name. Where the file system can, the file
 * is made without a name (O_TMPFILE) in its folder and linked in at the
 * end: nothing is left behind at all, and the link costs less than a
 * rename. Elsewhere it is written under a temporary name beside its own
 * (".grelvo-PID-N.part": a dot file, which no pattern of the program's
 * matches unless it asks for dot files, and no picture's extension) and
 * renamed; a second signal removes that file. A name that exists as
 * something other than a regular file (a device such as /dev/null, a
 * FIFO) is written in place: it is what the user named.
 *
 * With --png the core's BMP file never gets a name of its own: once it is
 * complete it is turned into the PNG file (png_output.h), which is made
 * and named as any output file is. The PNG file is made from the very
 * bytes the BMP file would have had, so the two never differ in a pixel.
 *
 * The program's end flushes standard output, which may fail, and gives a
 * run that a signal ended the signal's own end. */
#include "platform/dos.h"

#include "platform/host/dos_program.h"
#include "platform/host/kit_keys.h"
#include "platform/host/png_origin.h"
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

enum output_kind { IN_PLACE, UNNAMED, TEMPORARY };

/* A file on its way to its name. */
struct pending_file {
    output_kind way = IN_PLACE;
    bool final_name_taken = false; /* a file is there now, to be replaced */
    std::string temporary;         /* TEMPORARY: its name until it is done */
};

output_files_way way_wanted = OUTPUT_FILES_UNNAMED;
bool png_chosen;
unsigned long temporaries_made;
long process_id;
pending_file output;     /* the file the core writes */

std::string folder_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? std::string(path, (size_t)(slash - path) + 1) : std::string("./");
}

/* Keeps errno across the calls that tidy up after a failure. */
struct errno_kept {
    int error = errno;
    ~errno_kept() { errno = error; }
};

/* A new file named beside path, its name in file->temporary and with the
 * signal handlers: the descriptor, or -1 with errno. */
int open_temporary(pending_file *file, const char *path, int access)
{
    if (!process_id)
        process_id = (long)getpid();
    std::string folder = folder_of(path);
    for (int tries = 0; tries < 100; tries++) {
        char name[64];
        snprintf(name, sizeof name, ".grelvo-%ld-%lu.part", process_id, temporaries_made++);
        file->temporary = folder + name;
        /* Named to the signal handlers before it exists, so that a second
         * signal just as it is made still removes it. */
        keys_output_file(file->temporary.c_str());
        int fd = open(file->temporary.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        errno_kept kept;
        keys_output_file(NULL);
        if (kept.error != EEXIST)
            return -1;
    }
    return -1;
}

/* A new file without a name in path's folder, or -1 with errno; ENOTSUP
 * and the like where the file system or the kernel cannot make one. */
int open_unnamed(const char *path, int access)
{
#ifdef O_TMPFILE
    return open(folder_of(path).c_str(), O_TMPFILE | access | O_CLOEXEC, 0666);
#else
    (void)path, (void)access;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool unnamed_cannot_be_made(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

/* Whether the final name may be written: a folder there cannot be, and a
 * file there must be one this user may write, as when it was opened in
 * place. Gives 0, -1 with errno, or 1 for a name to write in place. */
int check_final_name(pending_file *file, const char *path)
{
    struct stat st;
    file->final_name_taken = false;
    if (stat(path, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (!S_ISREG(st.st_mode))
        return 1;
    file->final_name_taken = true;
    return access(path, W_OK) == 0 ? 0 : -1;
}

/* The unnamed file open as fd gets path's name: through /proc, which any
 * user may, or straight from the descriptor, which needs a privilege. */
int link_unnamed(const pending_file *file, int fd, const char *path)
{
    if (file->final_name_taken && unlink(path) != 0 && errno != ENOENT)
        return -1;
    char own[64];
    snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, own, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0)
        return 0;
#ifdef AT_EMPTY_PATH
    if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0)
        return 0;
#endif
    return -1;
}

/* A stream for path that gets path's name only when finished (or, for a
 * name that is a device or FIFO and in_place_allowed, path itself). With
 * readable the file is opened for reading too. Null with errno. */
FILE *open_pending(pending_file *file, const char *path, bool readable, bool in_place_allowed)
{
    file->temporary.clear();
    file->way = IN_PLACE;
    int check = check_final_name(file, path);
    if (check < 0)
        return NULL;
    if ((check == 1 || way_wanted == OUTPUT_FILES_IN_PLACE) && in_place_allowed)
        return fopen(path, "wb");
    int access = readable ? O_RDWR : O_WRONLY;
    file->way = UNNAMED;
    bool unnamed = way_wanted == OUTPUT_FILES_UNNAMED;
    int fd = unnamed ? open_unnamed(path, access) : -1;
    if (!unnamed || (fd < 0 && unnamed_cannot_be_made(errno))) {
        file->way = TEMPORARY;
        fd = open_temporary(file, path, access);
    }
    if (fd < 0)
        return NULL;
    FILE *out = fdopen(fd, readable ? "w+b" : "wb");
    if (!out) {
        errno_kept kept;
        close(fd);
        if (file->way == TEMPORARY) {
            keys_output_file(NULL);
            unlink(file->temporary.c_str());
        }
    }
    return out;
}

/* The finished file: flushed, named path and closed. 0, or -1 with errno
 * (nothing is then left under path, nor a temporary file). */
int finish_pending(pending_file *file, FILE *out, const char *path)
{
    if (file->way == UNNAMED) {
        /* Linked while it is open: closing the last descriptor of a file
         * without a name frees it. */
        int linked = fflush(out) == 0 ? link_unnamed(file, fileno(out), path) : -1;
        errno_kept kept;
        int closed = fclose(out);
        if (linked == 0 && closed != 0) {
            kept.error = errno;
            unlink(path);
        }
        return linked == 0 && closed == 0 ? 0 : -1;
    }
    int closed = fclose(out);
    keys_output_file(NULL);
    if (file->way == TEMPORARY) {
        if (closed == 0 && rename(file->temporary.c_str(), path) == 0) {
            file->temporary.clear();
            return 0;
        }
        errno_kept kept;
        unlink(file->temporary.c_str());
        file->temporary.clear();
        return -1;
    }
    return closed == 0 ? 0 : -1;
}

/* A file that cannot be finished, its stream closed (out null: closed
 * already): nothing of it is left, under path or a temporary name. */
void discard_pending(pending_file *file, FILE *out, const char *path)
{
    errno_kept kept;
    if (out)
        fclose(out);
    keys_output_file(NULL);
    if (file->way == IN_PLACE)
        dos_remove_file(path);
    else if (file->way == TEMPORARY && !file->temporary.empty())
        unlink(file->temporary.c_str());
    file->temporary.clear();
}

/* The complete BMP file open as bmp becomes the PNG file path, made and
 * named as any output file is; the BMP file is gone after it. */
int finish_png(FILE *bmp, const char *path)
{
    bool flushed = fflush(bmp) == 0;
    if (output.way == TEMPORARY) {
        /* The open descriptor keeps its bytes; the name can go now. */
        errno_kept kept;
        keys_output_file(NULL);
        unlink(output.temporary.c_str());
        output.temporary.clear();
    }
    pending_file png_file;
    FILE *png = flushed ? open_pending(&png_file, path, false, true) : NULL;
    int made = png ? png_from_bmp(fileno(bmp), png, png_origin_take()) : -1;
    {
        errno_kept kept;
        fclose(bmp);
    }
    if (made != 0) {
        if (png)
            discard_pending(&png_file, png, path);
        return -1;
    }
    return finish_pending(&png_file, png, path);
}

} // namespace

void output_files_use(enum output_files_way way)
{
    way_wanted = way;
}

const char *dos_output_extension(void)
{
    return png_chosen ? ".png" : ".bmp";
}

int dos_output_choose_png(int with_alpha)
{
    png_chosen = true;
    png_take_alpha(with_alpha);
    return 0;
}

void dos_program_start(void)
{
    if (!machine_environment_valid())
        exit(1);
    keys_start();
}

/* With --png the BMP file is only a step: it never takes the final name,
 * and it is read back to make the PNG file. */
FILE *dos_output_open(const char *path)
{
    FILE *out = open_pending(&output, path, png_chosen, !png_chosen);
    if (out)
        written_files_add(path);
    return out;
}

int dos_output_done(FILE *out, const char *path)
{
    if (png_chosen)
        return finish_png(out, path);
    return finish_pending(&output, out, path);
}

void dos_output_discard(const char *path)
{
    discard_pending(&output, NULL, path);
}

void dos_program_end(int status)
{
    /* The terminal first: the flush below may wait on a reader. */
    keys_terminal_restore();
    /* What standard output still holds goes now; a failure there, or an
     * earlier one, is the run's failure too. */
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        dos_report(DOS_REPORT_STDOUT_NOT_WRITTEN, NULL, -1, 0);
        status = 1;
    }
    keys_end_by_signal();
    exit(status);
}

/* A terminal or a window never waits on a save: nothing to give way to. */
void dos_output_block(void)
{
}
