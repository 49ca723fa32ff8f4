/* Windows BMP files from the pixel data of an open TIM stream, written
 * into the output file out_path names (image/output_names.h) through
 * image/output_file.h.

-- The files written

An uncompressed device-independent bitmap: the 14-byte file header, the
40-byte information header, the colour table, then the pixel rows, the
bottom row first. All fields are little-endian.

    offset  size  field                   value written
    0       2     signature               "BM"
    2       4     file size               pixel data offset + image size
    6       4     two reserved fields     0
    10      4     pixel data offset       118, 1078 or 54 (below)
    14      4     information header size 40
    18      4     width in pixels         the image's width
    22      4     height in rows          the image's height, positive: the
                                          rows are stored bottom row first
    26      2     planes                  1
    28      2     bits a pixel            4, 8, 24 or 32 (below)
    30      4     compression             0, none
    34      4     image size              row length x height
    38      8     resolutions             0
    46      4     colours used            0: the full table of the depth
    50      4     important colours       0
    54            colour table            g_palette's entries as they are:
                                          blue, green, red, 0

The variants, chosen by the colours argument (w the width in
pixels; divisions cut off):

    colours  bits  colour table             data offset  row length
    16       4     entries 0-15, 64 bytes   118          (w + 7) / 8 x 4
    256      8     all 256, 1024 bytes      1078         (w + 3) / 4 x 4
    1677     24    none                     54           (3 w + 3) / 4 x 4
    1678     32    none                     54           4 w

A row holds its pixel bytes, then zero bytes up to the row length (a
multiple of 4). 4 bits: two pixels a byte, the left one in the high four
bits, so each TIM byte (left pixel low) has its halves swapped. 8 bits:
the TIM index bytes as they are. 24 bits: blue, green, red for each TIM
colour (see image/tim_colour.h), or of each 24-bit pixel. Bytes the input
did not deliver (a file cut short) are written as zero; the file always
has its full size.

-- Alpha, for PNG files only

Where the output files carry alpha (output_alpha, driver/run_state.h: a
PNG file is made from the BMP file), the fourth byte of each colour-table
entry is the alpha of that colour (g_palette holds it), and a 16-bit
image is written with 32 bits a pixel: blue, green, red, alpha
(image/tim_alpha.h). A 24-bit image has no alpha and stays at 24 bits.
Such a file is a step to the PNG file and never kept; a BMP file that is
kept has zero there and 24 bits a pixel, as above. */
#ifndef GRELVO_IMAGE_BMP_WRITER_H
#define GRELVO_IMAGE_BMP_WRITER_H

#include <stdio.h>

/* The variants of bmp_write_header, named by how many colours a pixel can
 * take. 1677 stands for the 16.77 million colours of 24 bits a pixel; 24
 * itself is no variant (nothing is written for it). */
enum {
    BMP_COLOURS_16 = 16,   /* 4 bits a pixel, 16-entry colour table */
    BMP_COLOURS_256 = 256, /* 8 bits a pixel, 256-entry colour table */
    BMP_COLOURS_16M = 1677, /* 24 bits a pixel, no colour table */
    BMP_COLOURS_16M_ALPHA = 1678 /* 32 bits a pixel, with alpha (below) */
};

/* Writes the header and colour table of one variant. Gives 0, or -1 with
 * nothing written when colours is not one of the variants. */
int bmp_write_header(FILE *out, int width, long height, int colours);

/* The size in bytes of the file of one variant (0 for other colours). */
unsigned long long bmp_file_bytes(int width, long height, int colours);

/* The image whose pixels start at input's position, into out_path. Input
 * ends right after the pixel data. Each ends with a look for ESC. */
void save_4bit(FILE *input, int width, long height);
void save_8bit(FILE *input, int width, long height);
void save_16bit(FILE *input, int width, long height);
/* A 24-bit image: its rows are pixel_rows_24bit_row_bytes long
 * (image/pixel_rows.h), red, green, blue a pixel. */
void save_24bit(FILE *input, int width, long height);

#endif
