/* Rows of palette indices into the PC-9821's banked 640x480 screen memory. */
#ifndef GRELVO_DISPLAY_VRAM_ROWS_H
#define GRELVO_DISPLAY_VRAM_ROWS_H

enum {
    VRAM_WIDTH = 640,
    VRAM_LAST_ROW = 463, /* rows 464-479 are never written */
    VRAM_BANK_SIZE = 32768,
    VRAM_WINDOW_SEGMENT = 0xA800,
    VRAM_BANK_SEGMENT = 0xE000,
    VRAM_BANK_OFFSET = 0x0004
};

/* How many of a row's width pixels at column x of row y the screen takes:
 * 0 for a row that starts off the screen (it is dropped), fewer for one
 * that runs past column 639 (it is cut there). */
int vram_row_width(int x, int y, int width);
/* Writes one row of width indices at column x of row y, clipped so. */
void vram_put_row(int x, int y, int width, const unsigned char *bytes);
/* Writes count rows of width indices, one after another in bytes, from
 * row y down, each clipped as vram_put_row clips it; rows 640 wide from
 * column 0 go in one copy for each bank they touch. */
void vram_put_rows(int x, int y, int width, int count,
                   const unsigned char *bytes);

#endif
