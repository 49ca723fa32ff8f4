/* Where the rows of the image being shown or saved come from: the input,
 * or, for a palette image that has no pixels (width or height 0), its
 * colour table as a swatch, so that the image shows something and its
 * file is one every reader opens.
 *
 * The swatch is SWATCH_WIDTH pixels wide and as many rows high as the
 * table has entries: each colour is a square of SWATCH_CELL x SWATCH_CELL
 * pixels, 16 squares a row, the colours in order from the top left.
 * A 16-colour table gives 256 x 16 pixels, a 256-colour table 256 x 256. */
#ifndef GRELVO_IMAGE_PIXEL_ROWS_H
#define GRELVO_IMAGE_PIXEL_ROWS_H

#include "platform/dos.h"

#include <stdio.h>

enum { SWATCH_WIDTH = 256, SWATCH_CELL = 16 };

/* 0: rows come from the input; 16 or 256: the image is the swatch of a
 * table of that many entries (set by the TIM reader for one image). */
extern int pixel_rows_swatch;

/* The bytes a row of a 24-bit image takes in the file: 2 x its width in
 * 16-bit units, which is 3 bytes a pixel and 0 to 2 bytes over (set by
 * the TIM reader for the 24-bit image it hands on). */
extern unsigned pixel_rows_24bit_row_bytes;

/* count bytes of rows, row_bytes each, from row first on, into to, in the
 * TIM's own order (4-bit: the left pixel in the low half): read from
 * input's position, with zeros for what the file does not hold; or made,
 * for the swatch, without touching input. */
void pixel_rows_read(FILE *input, unsigned char *to, unsigned count, long first,
                     unsigned row_bytes);

/* Where the input stands after an image whose rows, bytes in all, start
 * at start: right after them, or at start for the swatch, whose rows are
 * not in the file. */
dos_offset pixel_rows_end(dos_offset start, dos_offset bytes);

#endif
