#include "image/pack_scanner.h"

#include "cache/input_cache.h"
#include "image/tim_reader.h"

#include <string.h>

enum { PACK_SECTOR_SIZE = 2048 };

static const unsigned char tim_id_word[4] = {0x10, 0, 0, 0};

/* The pack is read in sectors and blocks of rows, with a seek between most
 * of them. On the host a buffer of 64 KiB takes several of those reads,
 * and the seeks between them, from one call to the system instead of two
 * or three calls each. The DOS program, all in one 64 KiB segment, has no
 * room for it (1 byte: an array cannot be empty). */
#ifdef GRELVO_DOS
enum { PACK_BUFFER_SIZE = 1 };
#else
enum { PACK_BUFFER_SIZE = 65536 };
#endif

/* From the sector at or after position, the first whose first four bytes
 * are the TIM identifier; the stream is left at that sector's start, or at
 * the end of the file. */
static void find_next_image(FILE *stream, long position)
{
    cache_fseek(stream, position, SEEK_SET);
    unsigned char word[4];
    while (cache_fread(word, 4, 1, stream) == 1) {
        if (memcmp(word, tim_id_word, 4) == 0) {
            cache_fseek(stream, -4, SEEK_CUR);
            return;
        }
        cache_fseek(stream, PACK_SECTOR_SIZE - 4, SEEK_CUR);
    }
}

/* The scan ends where no image can be read. At the end of the file
 * after the last image that is the pack's normal end; anywhere else the
 * user hears why. */
static void report_scan_end(const char *path, long start)
{
    if (start > 0 && tim_last_refusal.reason == DOS_REPORT_TIM_SHORT &&
        tim_last_refusal.value == 0)
        return;
    dos_report(tim_last_refusal.reason, path, start, tim_last_refusal.value);
}

int scan_pack(const char *path)
{
    FILE *stream = cache_fopen(path, "rb");
    if (!stream)
        return -1;
    /* The library fills the buffer from page boundaries of the file; on a
     * 64-byte boundary itself, it is never one of the few places the
     * processor copies into slowly (see write_block in bmp_writer.cpp). */
    alignas(64) static char pack_buffer[PACK_BUFFER_SIZE];
    cache_set_buffer(stream, pack_buffer, sizeof pack_buffer);
    int number = 0;
    for (;;) {
        long start = cache_ftell(stream);
        number = tim_read_image(stream, number);
        if (number == -1) {
            report_scan_end(path, start);
            break;
        }
        long end = cache_ftell(stream);
        long next = (end + PACK_SECTOR_SIZE - 1) / PACK_SECTOR_SIZE * PACK_SECTOR_SIZE;
        /* An image whose blocks point backwards can leave the stream at or
         * before its own start; the search still moves on, so no image is
         * read twice and the scan always ends. */
        if (next <= start)
            next = start + PACK_SECTOR_SIZE;
        find_next_image(stream, next);
    }
    cache_fclose(stream);
    return 0;
}
