/* One image once its headers are read: shown row by row, then saved on S;
 * in a converter run saved at once. Input ends right after the pixels. */
#ifndef GRELVO_IMAGE_SHOW_SAVE_H
#define GRELVO_IMAGE_SHOW_SAVE_H

#include "platform/dos.h"

#include <stdio.h>

/* Each shows the image whose pixels start at input's position (in a
 * converter run nothing), then saves it as save_now_or_on_s decides. */
void show_4bit(FILE *input, int width, long height);
void show_8bit(FILE *input, int width, long height);
void show_16bit(FILE *input, int width, long height);
/* A 24-bit image's rows are pixel_rows_24bit_row_bytes long. */
void show_24bit(FILE *input, int width, long height);

/* One of save_4bit, save_8bit, save_16bit, save_24bit. */
typedef void (*save_operation)(FILE *input, int width, long height);

/* The one rule of when an image is saved: at once in a converter run,
 * otherwise when the user answers the prompt with S, and then with
 * key_wait 0 for the duration of the save. The save reads the pixels from
 * the input position pixels and leaves input after them. */
void save_now_or_on_s(FILE *input, dos_offset pixels, int width, long height,
                      save_operation save);

#endif
