/* PlayStation TIM images: 16-bit direct colour (flags 2), and 4-bit and
 * 8-bit indexed colour with colour tables (flags 8 and 9).

-- The format as this reader reads it

All fields are little-endian; offsets are in bytes from the image's first
byte, S, which need not be the file's first byte (in a pack it is a
2048-byte boundary).

Header, 20 bytes; fewer than 20 bytes: no image.

    offset  size  field                      what the reader does with it
    0       2     identifier, 0x0010         anything else: no image
    2       2     high half of identifier    not 0: no image
    4       2     flags, low half            2, 8 or 9; anything else (3 for
                                             24-bit, 0 for 4-bit without
                                             tables, ...): no image
    6       2     flags, high half           ignored
    8       4     flags 8, 9: length of the  gives the pixel block: P = S + 8
                  colour-table block, its    + length, in 32-bit arithmetic
                  own 12-byte head included
                  flags 2: pixel-block size  ignored
    12      2     frame-buffer x             ignored
    14      2     frame-buffer y             ignored
    16      2     flags 2: width in pixels   more than 1024: no image
                  flags 8, 9: entries a      ignored: a table has 16 entries
                  table                      (flags 8) or 256 (flags 9)
    18      2     flags 2: height in rows    unsigned, 0 to 65535
                  flags 8, 9: colour tables  unsigned, N; 0 counts as 1
    20            flags 2: the pixels        see Pixels
                  flags 8, 9: the tables     table i at S + 20 + 2 x entries
                                             x i, one entry a colour

Pixel block of an indexed image, at P; its width and height cannot be
read (a block past the end of the file): no image.

    offset  size  field                      what the reader does with it
    P + 0   4     block length               ignored
    P + 4   2     frame-buffer x             ignored
    P + 6   2     frame-buffer y             ignored
    P + 8   2     width in 16-bit units, W   more than 1024: no image; the
                                             width is 4 W pixels (flags 8)
                                             or 2 W (flags 9)
    P + 10  2     height in rows             unsigned, 0 to 65535
    P + 12        the pixels                 see Pixels

Colour, in tables and in 16-bit pixels: bits 0-4 red, 5-9 green, 10-14
blue, each c becoming c x 255 / 31 (the quotient cut off); bit 15 (the
PlayStation's semi-transparency) is ignored.

Pixels, row after row from the top, no padding between rows:
- flags 2: one colour a pixel, 2 bytes;
- flags 8: two pixels a byte, the left pixel in the low four bits;
- flags 9: one byte a pixel, an index into the table.
Bytes of a table or of the pixels that lie past the end of the file are
read as zero. A further table (1 and up) that starts at or past the end of
the file is no image: the table loop stops there.

Output images: one for a 16-bit image, one for each colour table of an
indexed image, each shown (unless the run is a converter) and saved as the
show-and-save flow decides. Only table 0 is read before the image is shown;
each further table recolours the image on the screen, which is not drawn
again. */
#ifndef GRELVO_IMAGE_TIM_READER_H
#define GRELVO_IMAGE_TIM_READER_H

#include "platform/dos.h"

#include <stdio.h>

/* Why the last tim_read_image that gave -1 read no image: one of the
 * DOS_REPORT_TIM_ reasons of platform/dos.h, and the value it reports. */
struct tim_refusal {
    enum dos_report_id reason;
    unsigned long value;
};
extern struct tim_refusal tim_last_refusal;

/* Reads, shows and saves the image at the stream's position. number is -1
 * for a single file (its first image keeps the un-numbered name unless the
 * image has several tables) or the number of the image in a pack. Gives -1
 * when no image was read, else the number after the last one given to an
 * output image: number + 1 for a 16-bit image (so 0 for -1), B + the count
 * of output images for an indexed one, B being number, or 0 for -1. */
int tim_read_image(FILE *stream, int number);

/* Reads the image at the start of a .tim file, and nothing after it. Gives
 * 0, or -1 when the file cannot be opened. */
int open_tim_file(const char *path);

#endif
