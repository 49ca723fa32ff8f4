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

/* The search for the next image reads SEARCH_READ bytes from each
 * sector's start. On the host that is the whole sector: the file is read
 * in order through the stream's buffer, without a seek, so a long stretch
 * without images (a sparse pack of gigabytes) costs what reading it costs,
 * and nothing is read further ahead than the buffer. The DOS program reads
 * each sector's first word and seeks past the rest. */
#ifdef GRELVO_DOS
enum { SEARCH_READ = 4 };
#else
enum { SEARCH_READ = PACK_SECTOR_SIZE };
#endif
static unsigned char search_block[SEARCH_READ];

/* From the sector at position (a multiple of the sector size), the first
 * whose first four bytes are the TIM identifier; the stream is left at
 * that sector's start, or at the end of the file. */
static void find_next_image(FILE *stream, dos_offset position)
{
    cache_fseek(stream, position, SEEK_SET);
    for (;;) {
        unsigned got = cache_fread(search_block, 1, SEARCH_READ, stream);
        for (unsigned at = 0; at + 4 <= got; at += PACK_SECTOR_SIZE) {
            if (memcmp(search_block + at, tim_id_word, 4) == 0) {
                cache_fseek(stream, position + at, SEEK_SET);
                return;
            }
        }
        if (got < SEARCH_READ)
            return; /* the end of the file */
        if ((unsigned)SEARCH_READ < (unsigned)PACK_SECTOR_SIZE) {
            cache_fseek(stream, PACK_SECTOR_SIZE - SEARCH_READ, SEEK_CUR);
            position += PACK_SECTOR_SIZE;
        } else {
            position += SEARCH_READ;
        }
    }
}

/* The scan ends where no image can be read. At the end of the file
 * after the last image that is the pack's normal end; anywhere else the
 * user hears why. */
static void report_scan_end(const char *path, dos_offset start)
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
    tim_begin_file(path, 1);
    int number = 0;
    for (;;) {
        dos_offset start = cache_ftell(stream);
        number = tim_read_image(stream, number);
        if (number == -1) {
            report_scan_end(path, start);
            break;
        }
        dos_offset end = cache_ftell(stream);
        dos_offset next = (end + PACK_SECTOR_SIZE - 1) / PACK_SECTOR_SIZE * PACK_SECTOR_SIZE;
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
