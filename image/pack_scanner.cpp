#include "image/pack_scanner.h"

#include "cache/input_cache.h"
#include "image/tim_reader.h"

#include <string.h>

static const unsigned char tim_id_word[4] = {0x10, 0, 0, 0};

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

int scan_pack(const char *path)
{
    FILE *stream = cache_fopen(path, "rb");
    if (!stream)
        return -1;
#ifndef GRELVO_DOS
    /* The pack is read in sectors and blocks of rows, with a seek between
     * most of them. A buffer of 64 KiB takes several of those reads, and
     * the seeks between them, from one call to the system instead of two
     * or three calls each. The DOS library keeps its own small buffer
     * (and has no setvbuf). The library fills it from page boundaries of
     * the file; on a 64-byte boundary itself, the buffer is never one of
     * the few places the processor copies into slowly (see write_block in
     * bmp_writer.cpp). */
    alignas(64) static char pack_buffer[65536];
    setvbuf(stream, pack_buffer, _IOFBF, sizeof pack_buffer);
#endif
    int number = 0;
    for (;;) {
        long start = cache_ftell(stream);
        number = tim_read_image(stream, number);
        if (number == -1)
            break;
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
