/* Windows BMP files (the 14-byte file header and the 40-byte information
 * header, uncompressed) from the pixel data of an open TIM stream, and the
 * names of the output files. */
#ifndef GRELVO_IMAGE_BMP_WRITER_H
#define GRELVO_IMAGE_BMP_WRITER_H

#include <stdio.h>

enum {
    BMP_HEADER_SIZE = 54,
    BMP_COLOURS_16 = 16,   /* 4 bits a pixel, 16-entry colour table */
    BMP_COLOURS_256 = 256, /* 8 bits a pixel, 256-entry colour table */
    BMP_COLOURS_24BIT = 1677 /* 24 bits a pixel, no colour table */
};

extern const unsigned char bmp_header_template[BMP_HEADER_SIZE];

/* Writes the output file name for image index (-1: un-numbered) into
 * out_path, behind its directory. */
void make_output_name(int index);
/* Opens out_path for writing; ends the run when it cannot be created. */
FILE *create_output(void);
/* Writes count items of size bytes; ends the run when it cannot. */
void write_or_fail(const void *data, unsigned size, unsigned count, FILE *out);
/* Header and colour table of one variant; nothing for other colours. */
void bmp_write_header(FILE *out, int width, long height, int colours);

/* The image whose pixels start at input's position, into out_path. Input
 * ends right after the pixel data. Each ends with a look for ESC. */
void save_4bit(FILE *input, int width, long height);
void save_8bit(FILE *input, int width, long height);
void save_16bit(FILE *input, int width, long height);

#endif
