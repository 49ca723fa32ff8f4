/* io_floor: the least a converter of the benchmark's workload must do, as
 * a yardstick for grelvo: read every input file whole and write output
 * files of the sizes grelvo wrote, and nothing else (no decoding, no
 * conversion, no console text).
 *
 *   io_floor [--named-when-complete] MANIFEST OUTDIR
 *
 * MANIFEST holds one line an action, done in order:
 *   r PATH         read the file at PATH to its end
 *   w NAME SIZE    write SIZE bytes to OUTDIR/NAME (created or emptied)
 * Reads and writes go through one 64 KiB buffer with the raw system
 * calls, so stdio's own buffering adds nothing to the floor.
 *
 * --named-when-complete: the floor of a converter whose files get their
 * names only once complete, as grelvo's new files do: each is made
 * without a name in OUTDIR (O_TMPFILE) and linked in under its name at
 * the end. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { CHUNK = 65536, LINE_MAX_BYTES = 8192 };

/* On a page boundary, like the file cache's pages it is copied to and
 * from: the processor copies slowly into a place a few bytes further into
 * its page than the source, and the floor must never pay for that. */
alignas(4096) static unsigned char chunk[CHUNK];

static int read_whole(const char *path)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
    }
    close(fd);
    return got < 0 ? -1 : 0;
}

static int named_when_complete = 0;

/* A file of OUTDIR's, open for writing: under its name, or none yet. */
static int open_output(const char *folder, const char *path)
{
    if (named_when_complete)
        return open(folder, O_TMPFILE | O_WRONLY, 0666);
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

/* The file open as fd, complete: closed, after its link in under path
 * when it has no name yet. */
static int close_output(int fd, const char *path)
{
    if (named_when_complete) {
        char own[64];
        snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
        if (linkat(AT_FDCWD, own, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) {
            close(fd);
            return -1;
        }
    }
    return close(fd);
}

static int write_sized(const char *folder, const char *name, long long size)
{
    char path[LINE_MAX_BYTES + 256];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    int fd = open_output(folder, path);
    if (fd < 0)
        return -1;
    while (size > 0) {
        size_t part = size < (long long)sizeof chunk ? (size_t)size : sizeof chunk;
        ssize_t put = write(fd, chunk, part);
        if (put <= 0) {
            close(fd);
            return -1;
        }
        size -= put;
    }
    return close_output(fd, path);
}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--named-when-complete") == 0) {
        named_when_complete = 1;
        argv++;
        argc--;
    }
    if (argc != 3) {
        fputs("usage: io_floor [--named-when-complete] MANIFEST OUTDIR\n", stderr);
        return 2;
    }
    FILE *manifest = fopen(argv[1], "r");
    if (!manifest) {
        fprintf(stderr, "io_floor: cannot open %s\n", argv[1]);
        return 1;
    }
    memset(chunk, 0x5A, sizeof chunk);
    static char line[LINE_MAX_BYTES];
    int status = 0;
    while (status == 0 && fgets(line, sizeof line, manifest)) {
        line[strcspn(line, "\n")] = 0;
        if (line[0] == 'r' && line[1] == ' ') {
            status = read_whole(line + 2);
        } else if (line[0] == 'w' && line[1] == ' ') {
            char *space = strrchr(line + 2, ' ');
            if (!space)
                status = -1;
            else {
                *space = 0;
                status = write_sized(argv[2], line + 2, atoll(space + 1));
            }
        } else if (line[0] != 0) {
            status = -1;
        }
        if (status != 0)
            fprintf(stderr, "io_floor: failed at: %s\n", line);
    }
    fclose(manifest);
    return status == 0 ? 0 : 1;
}
