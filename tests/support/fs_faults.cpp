/* A stand-in for file systems and kernels that the test machine does not
 * have, preloaded into the program (LD_PRELOAD). GRELVO_FS_FAULTS names
 * what it plays, separated by commas:
 *   no-tmpfile     open with O_TMPFILE fails with EOPNOTSUPP, as on FAT
 *   no-link        linkat fails with ENOENT, as without /proc and without
 *                  the privilege to link from a descriptor
 *   link-error     linkat fails with EIO
 *   rename-error   rename fails with EIO
 *   fold=FOLDER    names in FOLDER (as the program spells it, with its
 *                  trailing slash) are one name in any ASCII case, as in a
 *                  FAT folder: each is kept in lower case
 *   stop-in=N      the program stops itself (SIGSTOP) inside the save of
 *                  the Nth file it writes, before that file's second write
 *                  (the first, its header, is done; a file written in one
 *                  write is not stopped in), until SIGCONT:
 *                  a test finds it there from its state, however fast or
 *                  slow a busy machine lets the save run
 * The calls are the ones the program's saves and name checks make. */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int plays(const char *fault)
{
    const char *faults = getenv("GRELVO_FS_FAULTS");
    size_t length = strlen(fault);
    for (const char *at = faults; at && *at;) {
        const char *end = strchr(at, ',');
        size_t part = end ? (size_t)(end - at) : strlen(at);
        if (part == length && strncmp(at, fault, length) == 0)
            return 1;
        at = end ? end + 1 : at + part;
    }
    return 0;
}

/* The folder of fold=, or null. */
const char *fold_folder(void)
{
    const char *faults = getenv("GRELVO_FS_FAULTS");
    const char *at = faults ? strstr(faults, "fold=") : NULL;
    static char folder[4096];
    if (!at)
        return NULL;
    at += 5;
    size_t length = strcspn(at, ",");
    if (length >= sizeof folder)
        return NULL;
    memcpy(folder, at, length);
    folder[length] = 0;
    return folder;
}

/* The N of stop-in=N, or 0. */
int stop_in_file(void)
{
    const char *faults = getenv("GRELVO_FS_FAULTS");
    const char *at = faults ? strstr(faults, "stop-in=") : NULL;
    return at ? atoi(at + 8) : 0;
}

/* The stream of the file being written, the writes it has had, and the
 * files closed before it: the program writes one output file at a time. */
FILE *stream_written;
int writes_to_stream;
int files_closed;

/* Whether stream writes a regular file (not standard output or error, nor
 * a copy of their descriptors on a pipe or a terminal, as --list keeps). */
bool writes_a_file(FILE *stream)
{
    int fd = fileno(stream);
    struct stat st;
    return fd > 2 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* path as the folding folder keeps it; into a buffer of the caller's. */
const char *folded(const char *path, char *buffer, size_t size)
{
    const char *folder = fold_folder();
    size_t length = folder ? strlen(folder) : 0;
    if (!path || !folder || strncmp(path, folder, length) != 0 || strchr(path + length, '/') ||
        strlen(path) >= size)
        return path;
    strcpy(buffer, path);
    for (char *c = buffer + length; *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            *c = (char)(*c - 'A' + 'a');
    return buffer;
}

#define NEXT(name) ((decltype(&::name))dlsym(RTLD_NEXT, #name))
#define FOLD(path) char folded_##path[4096]; path = folded(path, folded_##path, sizeof folded_##path)

int refused_open(int flags)
{
    if ((flags & O_TMPFILE) == O_TMPFILE && plays("no-tmpfile")) {
        errno = EOPNOTSUPP;
        return 1;
    }
    return 0;
}

mode_t mode_of(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int)
                                                                 : 0;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (refused_open(flags))
        return -1;
    FOLD(path);
    return NEXT(open)(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (refused_open(flags))
        return -1;
    FOLD(path);
    return NEXT(open64)(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (refused_open(flags))
        return -1;
    return NEXT(openat)(dir, path, flags, mode);
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags)
{
    if (plays("no-link")) {
        errno = ENOENT;
        return -1;
    }
    if (plays("link-error")) {
        errno = EIO;
        return -1;
    }
    FOLD(to);
    return NEXT(linkat)(from_dir, from, to_dir, to, flags);
}

int rename(const char *from, const char *to)
{
    if (plays("rename-error")) {
        errno = EIO;
        return -1;
    }
    FOLD(from);
    FOLD(to);
    return NEXT(rename)(from, to);
}

size_t fwrite(const void *data, size_t size, size_t count, FILE *stream)
{
    if (stream != stream_written && writes_a_file(stream)) {
        stream_written = stream;
        writes_to_stream = 0;
    }
    if (stream == stream_written && ++writes_to_stream == 2 &&
        files_closed + 1 == stop_in_file())
        raise(SIGSTOP);
    return NEXT(fwrite)(data, size, count, stream);
}

int fclose(FILE *stream)
{
    if (stream == stream_written) {
        stream_written = NULL;
        files_closed++;
    }
    return NEXT(fclose)(stream);
}

int unlink(const char *path)
{
    FOLD(path);
    return NEXT(unlink)(path);
}

int access(const char *path, int mode)
{
    FOLD(path);
    return NEXT(access)(path, mode);
}

int stat(const char *path, struct stat *st)
{
    FOLD(path);
    return NEXT(stat)(path, st);
}

int lstat(const char *path, struct stat *st)
{
    FOLD(path);
    return NEXT(lstat)(path, st);
}

} // extern "C"
