/* EMSTOOL.COM, a test program for the DOS tests: the EMS kit and the input
 * cache on a real EMS driver.
 *
 *   EMSTOOL LEAVE       allocates a page named EF_TMP and ends without
 *                       freeing it, as an interrupted run would
 *   EMSTOOL FIND        prints the handle named EF_TMP (0: none)
 *   EMSTOOL CACHE FILE  opens FILE with "rb-", empties FILE on disk, then
 *                       reads it back through the cache into COPY.BIN and
 *                       prints what it saw, one "key value" line each
 *
 * The exit status is 0, or 1 on a bad command line. */
#include <stdio.h>
#include <string.h>

#include "cache/input_cache.h"
#include "platform/dos/dos_regs.h"
#include "platform/kit.h"

static const char cache_name[8] = {'E', 'F', '_', 'T', 'M', 'P', 0, 0};

static long free_pages(void)
{
    if (!kit_ems_exist())
        return -1;
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x4200;
    dos_interrupt(0x67, &r);
    return (r.ax >> 8) ? -1 : (long)r.bx;
}

static int leave_handle(void)
{
    unsigned handle = kit_ems_allocate(1);
    int named = handle ? kit_ems_setname(handle, cache_name) : -1;
    printf("left %u %d\n", handle, named);
    return 0;
}

static int find_handle(void)
{
    printf("found %u\n", kit_ems_exist() ? kit_ems_findname(cache_name) : 0);
    return 0;
}

static unsigned char *piece_buffer(void)
{
    static unsigned char bytes[32];
    return bytes;
}

static void empty_on_disk(const char *path)
{
    FILE *f = fopen(path, "wb");
    if (f)
        fclose(f);
}

/* Reads the whole cached stream into COPY.BIN in pieces of 1000 bytes,
 * the last one short. */
static long copy_out(FILE *in)
{
    FILE *out = fopen("COPY.BIN", "wb");
    static unsigned char piece[1000];
    long copied = 0;
    unsigned got;
    cache_fseek(in, 0, SEEK_SET);
    while ((got = cache_fread(piece, 1, sizeof piece, in)) > 0) {
        fwrite(piece, 1, got, out);
        copied += (long)got;
    }
    fclose(out);
    return copied;
}

static int cache_file(const char *path)
{
    long free_before = free_pages();
    cache_release(); /* probes EMS, as a run does first */
    FILE *in = cache_fopen(path, "rb-");
    if (!in) {
        printf("open failed\n");
        return 0;
    }
    long free_open = free_pages();
    printf("state %d\n", cache_state);
    printf("handle %s\n", cache_handle ? "yes" : "no");
    printf("named %s\n", cache_state == 1 && kit_ems_findname(cache_name) == cache_handle ? "yes" : "no");
    printf("pages %ld\n", free_before >= 0 ? free_before - free_open : -1);
    empty_on_disk(path);
    printf("copied %ld\n", copy_out(in));
    /* Past the end, before the start, and a read of whole items only;
     * positions are printed from the file's end. */
    long size = cache_ftell(in);
    int status = cache_fseek(in, -4, SEEK_END);
    printf("seek_end %d %ld\n", status, cache_ftell(in) - size);
    status = cache_fseek(in, -1, SEEK_SET);
    printf("seek_negative %d %ld\n", status, cache_ftell(in) - size);
    cache_fseek(in, size - 10, SEEK_SET);
    unsigned items = cache_fread(piece_buffer(), 4, 5, in);
    printf("items %u %ld\n", items, cache_ftell(in) - size);
    status = cache_fseek(in, size + 100, SEEK_SET);
    items = cache_fread(piece_buffer(), 1, 1, in);
    printf("beyond %d %u\n", status, items);
    cache_fclose(in);
    printf("after_close %u\n", free_before >= 0 ? kit_ems_findname(cache_name) : 0);
    printf("pages_back %s\n", free_pages() == free_before ? "yes" : "no");
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "LEAVE") == 0)
        return leave_handle();
    if (argc == 2 && strcmp(argv[1], "FIND") == 0)
        return find_handle();
    if (argc == 3 && strcmp(argv[1], "CACHE") == 0)
        return cache_file(argv[2]);
    printf("usage: EMSTOOL LEAVE | FIND | CACHE file\n");
    return 1;
}
