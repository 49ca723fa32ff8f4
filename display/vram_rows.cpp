/* Rows into the PC-9821's 640x480 packed-pixel screen memory, seen through
 * a 32 KiB window whose bank is selected by the word at 0xE000:0004. A row
 * of at most 640 bytes crosses at most one bank end, so it takes one or two
 * block copies. */
#include "display/vram_rows.h"

#include "platform/hw.h"

void vram_put_row(int x, int y, int width, const unsigned char *bytes)
{
    /* Never clipped on the left: a row that starts off screen is dropped. */
    if (x < 0 || y < 0 || x > VRAM_WIDTH - 1 || y > VRAM_LAST_ROW)
        return;
    if (x + width > VRAM_WIDTH)
        width = VRAM_WIDTH - x;
    if (width <= 0)
        return;
    unsigned long offset = (unsigned long)y * VRAM_WIDTH + (unsigned long)x;
    unsigned bank = (unsigned)(offset >> 15);
    unsigned start = (unsigned)(offset & 0x7FFF);
    unsigned count = (unsigned)width;
    memory_write_word(VRAM_BANK_SEGMENT, VRAM_BANK_OFFSET, bank);
    if (start + count <= VRAM_BANK_SIZE) {
        memory_write(VRAM_WINDOW_SEGMENT, start, bytes, count);
        return;
    }
    unsigned first = VRAM_BANK_SIZE - start;
    memory_write(VRAM_WINDOW_SEGMENT, start, bytes, first);
    memory_write_word(VRAM_BANK_SEGMENT, VRAM_BANK_OFFSET, bank + 1);
    memory_write(VRAM_WINDOW_SEGMENT, 0, bytes + first, count - first);
}

void vram_put_rows(int x, int y, int width, int count,
                   const unsigned char *bytes)
{
    /* A row of no width writes nothing; stop before stepping the source
     * pointer by a negative stride. */
    if (width <= 0)
        return;
    for (int i = 0; i < count; i++)
        vram_put_row(x, y + i, width, bytes + (long)i * width);
}
