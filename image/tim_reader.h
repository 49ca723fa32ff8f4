/* PlayStation TIM images: 16-bit direct colour, and 4-bit and 8-bit
 * indexed colour with colour tables; in the search of any file (--scan)
 * also 24-bit direct colour, and 4-bit and 8-bit indexed colour without a
 * colour table.

-- The format as this reader reads it

All fields are little-endian; offsets are in bytes from the image's first
byte, S, which need not be the file's first byte (in a pack it is a
2048-byte boundary).

Header, 20 bytes; fewer than 20 bytes: no image.

    offset  size  field                      what the reader does with it
    0       2     identifier, 0x0010         anything else: no image
    2       2     high half of identifier    not 0: no image
    4       4     flags                      bits 0-2 the pixel mode, bit 3
                                             set when a colour-table block
                                             follows, bits 4-31 reserved
                                             (ignored; noted once a file)
    8             with bit 3: the colour-table block
    8       4     its length, its own 12-byte head included: the pixel
                  block starts at P = S + 8 + length
    12      2     frame-buffer x             ignored
    14      2     frame-buffer y             ignored
    16      2     entries a table            ignored: a table has 16 entries
                                             (4-bit) or 256 (8-bit)
    18      2     colour tables, N           unsigned; 0 counts as 1
    20            the tables                 table i at S + 20 + 2 x entries
                                             x i, one entry a colour; only
                                             the tables that start inside
                                             the block are read
    8             without bit 3: the pixel block, P = S + 8

    mode  bit 3  image
    0     set    4-bit indexed, two pixels a byte (the left in the low half)
    1     set    8-bit indexed, one byte a pixel
    2     either 16-bit direct colour, 2 bytes a pixel; a colour-table block,
                 if any, is passed over by its length
    0, 1  clear  searched: indexed as above, with a grey ramp for colours
                 (entry i grey i x 255 / (entries - 1)); else no image
    3     either searched: 24-bit direct colour, red, green, blue a pixel, a
                 colour-table block passed over as for 16-bit; else no image
    4-7          no image (mixed mode, which has no one depth, or none)

Pixel block, at P; when its width and height cannot be read (a block past
the end of the file): no image.

    offset  size  field                      what the reader does with it
    P + 0   4     block length               ignored
    P + 4   2     frame-buffer x             ignored
    P + 6   2     frame-buffer y             ignored
    P + 8   2     width in 16-bit units, W   more than 1024: no image; the
                                             width is 4 W pixels (4-bit), 2 W
                                             (8-bit), W (16-bit) or 2 W / 3
                                             (24-bit, cut off: the 0 to 2
                                             bytes left over end each row)
    P + 10  2     height in rows             unsigned, 0 to 65535
    P + 12        the pixels, row after row from the top, 2 W bytes a row

Colour, in tables and in 16-bit pixels: bits 0-4 red, 5-9 green, 10-14
blue, each c becoming c x 255 / 31 (the quotient cut off); bit 15 (the
PlayStation's semi-transparency) says nothing of the colour, only of its
alpha in a PNG file (image/tim_alpha.h), which the fourth byte of each
g_palette entry then holds.

Bytes of a table or of the pixels that lie past the end of the file are
read as zero (black rows), but only up to 1 MiB of an image or as much as
the file holds of it, whichever is more: beyond that the image is shown
and saved with fewer rows. A further table (1 and up) that starts at or
past the end of the file is no image, and an image whose pixel bytes lie
mostly past the end gives no further tables.

An indexed image without pixels (width or height 0) is shown and saved as
the swatch of each of its tables (image/pixel_rows.h); a 16-bit or 24-bit
one gives nothing to save.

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

/* Where the pixel data of the last image read ends, as its header claims. */
extern dos_offset tim_last_end;
/* The files the last tim_read_image made (or, in a run that saves
 * nothing, would have made): one an image and further colour table that
 * the bound on one input's files (image/output_bound.h) let through. */
extern unsigned tim_last_files;

/* The file whose images are read next, for the notes on standard error
 * (path, and whether it is a pack, where they say the image's offset). */
void tim_begin_file(const char *path, int is_pack);
/* The notes on the images read next say where each lies as base plus its
 * position in the stream (for the search of any file, which reads each
 * image found from a view of its own); tim_begin_file sets it back to 0. */
void tim_note_offsets_from(dos_offset base);
/* Forgets the file and its size (tests). */
void tim_reader_reset(void);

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
