/* Where each image read comes from, handed to the platform before each of
 * its output images (dos_output_origin, platform/dos.h): the file, the
 * image's offset in it, its header's fields and the bytes of it that its
 * pictures do not carry.
 *
 * The image's bytes, for this record, run from its first byte to the end
 * of its pixel data, and on to the end of its pixel block where the
 * block's length counts up to TIM_ORIGIN_PAD_MAX bytes more (the padding
 * some writers add) and the file holds them. What lies in the
 * colour-table block after the tables the pictures show is carried as it
 * is, up to TIM_ORIGIN_REST_MAX bytes. */
#ifndef GRELVO_IMAGE_TIM_ORIGIN_H
#define GRELVO_IMAGE_TIM_ORIGIN_H

#include "platform/dos.h"

#include <stdio.h>

enum { TIM_ORIGIN_PAD_MAX = 4 };

/* The facts of one image that the reader has found. */
struct tim_origin_image {
    dos_offset start;        /* its first byte in the stream */
    dos_offset pixel_block;  /* where its pixel block starts */
    dos_offset pixels_end;   /* where its pixel data ends */
    const unsigned char *header; /* its first 20 bytes */
    unsigned long table_bytes;   /* the bytes of its tables that its pictures show */
    int tables;              /* its output images */
    dos_offset file_size;    /* the stream's size (-1: not known) */
};

/* The file whose images are read next (from tim_begin_file): offsets are
 * the stream's. */
void tim_origin_file(const char *path);
/* The next image read lies at base in the file, as the search found it;
 * raw 1: its first byte lies in a raw CD sector's user data. */
void tim_origin_found_at(dos_offset base, int raw);

/* Gathers the record of the image (reading its heads and what its pictures
 * do not carry from stream, whose position it keeps). */
void tim_origin_image(FILE *stream, const struct tim_origin_image *image);
/* Hands the record over for the output image of table table. */
void tim_origin_output(int table);

#endif
