/* Rows into the PC-9821's 640x480 packed-pixel screen memory, seen through
 * a 32 KiB window whose bank is selected by the word at 0xE000:0004. A row
 * of at most 640 bytes crosses at most one bank end, so it takes one or two
 * block copies. Rows as wide as the screen lie one after another in screen
 * memory as they do in their buffer, so a block of them goes in one copy
 * for each bank it touches. */
#include "display/vram_rows.h"

#include "platform/hw.h"

int vram_row_width(int x, int y, int width)
{
    /* Never clipped on the left: a row that starts off screen is dropped. */
    if (x < 0 || y < 0 || x > VRAM_WIDTH - 1 || y > VRAM_LAST_ROW)
        return 0;
    if (x + width > VRAM_WIDTH)
        width = VRAM_WIDTH - x;
    return width > 0 ? width : 0;
}

/* count bytes from the screen memory's linear offset on, each bank's part
 * with one bank switch and one copy. */
static void put_span(unsigned long offset, const unsigned char *bytes, unsigned long count)
{
    while (count > 0) {
        unsigned bank = (unsigned)(offset >> 15);
        unsigned start = (unsigned)(offset & 0x7FFF);
        unsigned long room = VRAM_BANK_SIZE - start;
        unsigned part = (unsigned)(count < room ? count : room);
        memory_write_word(VRAM_BANK_SEGMENT, VRAM_BANK_OFFSET, bank);
        memory_write(VRAM_WINDOW_SEGMENT, start, bytes, part);
        offset += part;
        bytes += part;
        count -= part;
    }
}

void vram_put_row(int x, int y, int width, const unsigned char *bytes)
{
    width = vram_row_width(x, y, width);
    if (width > 0)
        put_span((unsigned long)y * VRAM_WIDTH + (unsigned long)x, bytes, (unsigned)width);
}

/* Full rows from row y on: those on the screen are one span. */
static void put_full_rows(int y, int count, const unsigned char *bytes)
{
    long first = y < 0 ? 0 : y;
    long end = (long)y + count;
    if (end > VRAM_LAST_ROW + 1)
        end = VRAM_LAST_ROW + 1;
    if (first >= end)
        return;
    put_span((unsigned long)first * VRAM_WIDTH, bytes + (first - y) * VRAM_WIDTH,
             (unsigned long)(end - first) * VRAM_WIDTH);
}

void vram_put_rows(int x, int y, int width, int count,
                   const unsigned char *bytes)
{
    /* A row of no width writes nothing; stop before stepping the source
     * pointer by a negative stride. */
    if (width <= 0)
        return;
    if (x == 0 && width == VRAM_WIDTH) {
        put_full_rows(y, count, bytes);
        return;
    }
    for (int i = 0; i < count; i++)
        vram_put_row(x, y + i, width, bytes + (long)i * width);
}
