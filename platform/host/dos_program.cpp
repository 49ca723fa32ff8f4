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
 * The program's end flushes standard output, which may fail, and gives a
 * run that a signal ended the signal's own end. */
#include "platform/dos.h"

#include "platform/host/dos_program.h"
#include "platform/host/kit_keys.h"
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

output_kind output_way = IN_PLACE;
output_files_way way_wanted = OUTPUT_FILES_UNNAMED;
bool final_name_taken;      /* a file is there now, to be replaced */
std::string temporary_path; /* TEMPORARY: the file's name until it is done */
unsigned long temporaries_made;
long process_id;

std::string folder_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? std::string(path, (size_t)(slash - path) + 1) : std::string("./");
}

/* A new file named beside path: the descriptor, or -1 with errno. */
int open_temporary(const char *path)
{
    if (!process_id)
        process_id = (long)getpid();
    std::string folder = folder_of(path);
    for (int tries = 0; tries < 100; tries++) {
        char name[64];
        snprintf(name, sizeof name, ".grelvo-%ld-%lu.part", process_id, temporaries_made++);
        temporary_path = folder + name;
        /* Named to the signal handlers before it exists, so that a second
         * signal just as it is made still removes it. */
        keys_output_file(temporary_path.c_str());
        int fd = open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        int error = errno;
        keys_output_file(NULL);
        errno = error;
        if (error != EEXIST)
            return -1;
    }
    return -1;
}

/* A new file without a name in path's folder, or -1 with errno; ENOTSUP
 * and the like where the file system or the kernel cannot make one. */
int open_unnamed(const char *path)
{
#ifdef O_TMPFILE
    return open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    (void)path;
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
int check_final_name(const char *path)
{
    struct stat st;
    final_name_taken = false;
    if (stat(path, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (!S_ISREG(st.st_mode))
        return 1;
    final_name_taken = true;
    return access(path, W_OK) == 0 ? 0 : -1;
}

/* The unnamed file open as fd gets path's name: through /proc, which any
 * user may, or straight from the descriptor, which needs a privilege. */
int link_unnamed(int fd, const char *path)
{
    if (final_name_taken && unlink(path) != 0 && errno != ENOENT)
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

/* The stream on fd, or null with errno (fd then closed). */
FILE *stream_on(int fd)
{
    FILE *out = fdopen(fd, "wb");
    if (!out) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return out;
}

} // namespace

void output_files_use(enum output_files_way way)
{
    way_wanted = way;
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
    output_way = IN_PLACE;
    int check = check_final_name(path);
    if (check < 0)
        return NULL;
    FILE *out;
    if (check == 1 || way_wanted == OUTPUT_FILES_IN_PLACE) {
        out = fopen(path, "wb");
    } else {
        output_way = UNNAMED;
        bool unnamed = way_wanted == OUTPUT_FILES_UNNAMED;
        int fd = unnamed ? open_unnamed(path) : -1;
        if (!unnamed || (fd < 0 && unnamed_cannot_be_made(errno))) {
            output_way = TEMPORARY;
            fd = open_temporary(path);
        }
        if (fd < 0)
            return NULL;
        out = stream_on(fd);
        if (!out && output_way == TEMPORARY) {
            int error = errno;
            keys_output_file(NULL);
            unlink(temporary_path.c_str());
            errno = error;
        }
    }
    if (!out)
        return NULL;
    written_files_add(path);
    return out;
}

int dos_output_done(FILE *out, const char *path)
{
    if (output_way == UNNAMED) {
        /* Linked while it is open: closing the last descriptor of a file
         * without a name frees it. */
        int linked = fflush(out) == 0 ? link_unnamed(fileno(out), path) : -1;
        int error = errno;
        int closed = fclose(out);
        if (linked == 0 && closed != 0) {
            error = errno;
            unlink(path);
        }
        errno = error;
        return linked == 0 && closed == 0 ? 0 : -1;
    }
    if (fclose(out) != 0)
        return -1;
    keys_output_file(NULL);
    if (output_way == TEMPORARY && rename(temporary_path.c_str(), path) != 0)
        return -1;
    temporary_path.clear();
    return 0;
}

void dos_output_discard(const char *path)
{
    int error = errno;
    keys_output_file(NULL);
    if (output_way == IN_PLACE)
        dos_remove_file(path);
    else if (output_way == TEMPORARY && !temporary_path.empty())
        unlink(temporary_path.c_str());
    temporary_path.clear();
    errno = error;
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
