/* A stand-in for a slow or failing disk, preloaded into the program under
 * test (LD_PRELOAD): the reads of one file (named by the end of its path
 * in GRELVO_FAULT_FILE) are slowed or fail, every other file is read as
 * usual. The program reads through fread, which is taken here.
 *
 *   GRELVO_FAULT_RATE=N    each read first waits as long as N bytes a second
 *                          take, a signal or not (as a drive's read does)
 *   GRELVO_FAULT_EIO_AT=N  the Nth read (from 1) and every later one fail
 *                          with EIO, the stream's error set
 *   GRELVO_FAULT_LOG=PATH  after each read, the bytes delivered so far, as
 *                          one decimal line written over the last
 *
 * Built without sanitizers; the program's own (AddressSanitizer's fread
 * among them) stay behind it. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

typedef FILE *(*fopen_fn)(const char *, const char *);
typedef size_t (*fread_fn)(void *, size_t, size_t, FILE *);
typedef int (*ferror_fn)(FILE *);
typedef int (*fclose_fn)(FILE *);

FILE *target = nullptr;
bool target_failed = false;
unsigned long reads = 0;
unsigned long long delivered = 0;

template <typename T> T next_of(const char *name)
{
    return (T)dlsym(RTLD_NEXT, name);
}

bool is_target(const char *path)
{
    const char *wanted = getenv("GRELVO_FAULT_FILE");
    if (!wanted || !*wanted || !path)
        return false;
    size_t a = strlen(path), b = strlen(wanted);
    return a >= b && strcmp(path + a - b, wanted) == 0;
}

unsigned long long number_of(const char *name)
{
    const char *value = getenv(name);
    return value ? strtoull(value, nullptr, 10) : 0;
}

/* Waits the time the bytes take, whatever signals come meanwhile. */
void wait_for(size_t bytes)
{
    unsigned long long rate = number_of("GRELVO_FAULT_RATE");
    if (rate == 0)
        return;
    unsigned long long ns = (unsigned long long)bytes * 1000000000ULL / rate;
    struct timespec left = {(time_t)(ns / 1000000000ULL), (long)(ns % 1000000000ULL)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void log_delivered(void)
{
    const char *path = getenv("GRELVO_FAULT_LOG");
    if (!path || !*path)
        return;
    int saved = errno;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[32];
        int n = snprintf(line, sizeof line, "%llu\n", delivered);
        if (write(fd, line, (size_t)n) != n)
            n = 0;
        close(fd);
    }
    errno = saved;
}

FILE *opened(FILE *stream, const char *path)
{
    if (stream && is_target(path)) {
        target = stream;
        target_failed = false;
    }
    return stream;
}

} // namespace

extern "C" FILE *fopen(const char *path, const char *mode)
{
    return opened(next_of<fopen_fn>("fopen")(path, mode), path);
}

extern "C" FILE *fopen64(const char *path, const char *mode)
{
    return opened(next_of<fopen_fn>("fopen64")(path, mode), path);
}

extern "C" size_t fread(void *buffer, size_t size, size_t count, FILE *stream)
{
    static fread_fn real = next_of<fread_fn>("fread");
    if (stream != target || stream == nullptr)
        return real(buffer, size, count, stream);
    reads++;
    unsigned long long fail_at = number_of("GRELVO_FAULT_EIO_AT");
    if (target_failed || (fail_at && reads >= fail_at)) {
        target_failed = true;
        errno = EIO;
        return 0;
    }
    wait_for(size * count);
    size_t got = real(buffer, size, count, stream);
    delivered += got * size;
    log_delivered();
    return got;
}

extern "C" int ferror(FILE *stream)
{
    static ferror_fn real = next_of<ferror_fn>("ferror");
    if (stream == target && target_failed)
        return 1;
    return real(stream);
}

extern "C" int fclose(FILE *stream)
{
    if (stream == target)
        target = nullptr;
    return next_of<fclose_fn>("fclose")(stream);
}
