/* One image once its headers are read: shown row by row, then saved on S;
 * in a converter run saved at once. Input ends right after the pixels. */
#ifndef GRELVO_IMAGE_SHOW_SAVE_H
#define GRELVO_IMAGE_SHOW_SAVE_H

#include <stdio.h>

void show_4bit(FILE *input, int width, long height);
void show_8bit(FILE *input, int width, long height);
void show_16bit(FILE *input, int width, long height);

#endif
