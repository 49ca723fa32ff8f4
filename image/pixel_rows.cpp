#include "image/pixel_rows.h"

#include "cache/input_cache.h"

int pixel_rows_swatch = 0;
unsigned pixel_rows_24bit_row_bytes = 0;

/* The colour of the swatch's pixel x of row y. */
static unsigned char swatch_index(unsigned x, unsigned long y)
{
    return (unsigned char)((y / SWATCH_CELL) * (SWATCH_WIDTH / SWATCH_CELL) + x / SWATCH_CELL);
}

/* One packed row of the swatch: two pixels a byte, the left one low, in a
 * 16-colour table (row_bytes is half the width); a byte a pixel else. */
static void make_swatch_row(unsigned char *to, unsigned long y, unsigned row_bytes)
{
    int packed = pixel_rows_swatch == 16;
    for (unsigned i = 0; i < row_bytes; i++)
        to[i] = packed ? (unsigned char)(swatch_index(2 * i, y) | swatch_index(2 * i + 1, y) << 4)
                       : swatch_index(i, y);
}

void pixel_rows_read(FILE *input, unsigned char *to, unsigned count, long first,
                     unsigned row_bytes)
{
    if (!pixel_rows_swatch) {
        cache_fread_zeroed(to, count, input);
        return;
    }
    for (unsigned done = 0; row_bytes > 0 && done + row_bytes <= count; done += row_bytes)
        make_swatch_row(to + done, (unsigned long)first + done / row_bytes, row_bytes);
}

dos_offset pixel_rows_end(dos_offset start, dos_offset bytes)
{
    return pixel_rows_swatch ? start : start + bytes;
}
