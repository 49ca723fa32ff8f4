/* PlayStation TIM images: 16-bit direct colour (flags 2), and 4-bit and
 * 8-bit indexed colour with colour tables (flags 8 and 9). */
#ifndef GRELVO_IMAGE_TIM_READER_H
#define GRELVO_IMAGE_TIM_READER_H

#include "platform/dos.h"

#include <stdio.h>

enum {
    TIM_HEADER_SIZE = 20,
    TIM_ID = 0x0010,
    TIM_FLAGS_16BIT = 2,
    TIM_FLAGS_4BIT = 8,
    TIM_FLAGS_8BIT = 9
};

/* Why the last tim_read_image that gave -1 read no image: one of the
 * DOS_REPORT_TIM_ reasons of platform/dos.h, and the value it reports. */
struct tim_refusal {
    enum dos_report_id reason;
    unsigned long value;
};
extern struct tim_refusal tim_last_refusal;

/* Reads, shows and saves the image at the stream's position. number is -1
 * for a single file (its first image keeps the un-numbered name) or the
 * number of the image in a pack. Gives -1 when no image was read, else the
 * number for the next image. */
int tim_read_image(FILE *stream, int number);

/* Reads count colour entries into g_palette and loads them into the
 * screen. Entries a short read did not reach are black. Gives the number
 * of bytes read. */
unsigned tim_read_clut(FILE *stream, int count);

/* Reads the image at the start of a .tim file. Gives 0, or -1 when the
 * file cannot be opened. */
int open_tim_file(const char *path);

#endif
