/*
 * Renders the modelled screen into a static buffer and saves it as a numbered BMP at each wait,
 * when the environment names a directory. The file is written under a temporary name in that same
 * directory and renamed once closed. A failure costs only that dump: it is reported on standard
 * error and the run goes on.
 */
#include "platform/host/screen_dump.h"

#include "platform/model/picture.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

enum { HEADER_BYTES = 54, ROW_BYTES = PICTURE_WIDTH * 3 };

int dump_count;
unsigned char picture[PICTURE_BYTES];

void put_le(unsigned char *at, unsigned long value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        at[i] = (unsigned char)(value >> (8 * i));
}

/* A bottom-up 24-bit BMP; 640 pixels make 1920 bytes, already a multiple
 * of four, so rows need no padding. 0, or -1 when a write failed. */
int write_bmp(FILE *file, const unsigned char *rgb)
{
    // The bytes not set below stay zero, which among other fields means no compression.
    unsigned char header[HEADER_BYTES] = {'B', 'M'};
    put_le(header + 2, HEADER_BYTES + (unsigned long)PICTURE_BYTES, 4);
    put_le(header + 10, HEADER_BYTES, 4);
    put_le(header + 14, 40, 4);
    put_le(header + 18, PICTURE_WIDTH, 4);
    put_le(header + 22, PICTURE_HEIGHT, 4);
    put_le(header + 26, 1, 2);
    put_le(header + 28, 24, 2);
    put_le(header + 34, PICTURE_BYTES, 4);
    if (fwrite(header, 1, sizeof header, file) != sizeof header)
        return -1;
    unsigned char row[ROW_BYTES];
    // BMP stores the bottom row first, and blue before green before red, so both orders are turned
    // round here.
    for (int y = PICTURE_HEIGHT - 1; y >= 0; y--) {
        const unsigned char *source = rgb + (long)y * ROW_BYTES;
        for (int x = 0; x < PICTURE_WIDTH; x++) {
            row[3 * x + 0] = source[3 * x + 2];
            row[3 * x + 1] = source[3 * x + 1];
            row[3 * x + 2] = source[3 * x + 0];
        }
        if (fwrite(row, 1, sizeof row, file) != sizeof row)
            return -1;
    }
    return 0;
}

} // namespace

void screen_dump_at_wait(void)
{
    const char *dir = getenv("GRELVO_SCREEN_DUMP");
    if (!dir || !*dir)
        return;
    char name[4096], partial[4096];
    snprintf(name, sizeof name, "%s/screen-%03d.bmp", dir, dump_count);
    snprintf(partial, sizeof partial, "%s/.screen-%03d.bmp.part", dir, dump_count);
    // Counted before anything is written, so a failed dump leaves a gap in the numbers and its
    // number is not used again.
    dump_count++;
    picture_render(picture);
    /* Written under another name first, so that a watcher never reads a
     * half-written dump. */
    FILE *file = fopen(partial, "wb");
    bool written = file && write_bmp(file, picture) == 0;
    // Closing writes out what stdio still holds, so a full disk may show only here; it must
    // succeed before the rename.
    if (file && fclose(file) != 0)
        written = false;
    if (!written || rename(partial, name) != 0) {
        remove(partial);
        fprintf(stderr, "grelvo: cannot write the screen dump %s\n", name);
    }
}
