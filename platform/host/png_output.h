/* PNG files made from the BMP files the core writes, for --png: the same
 * pixels in the PNG format, through Debian's libspng. 4-bit and 8-bit BMP
 * files become indexed PNG files with their colour table as the palette
 * (16 entries at bit depth 4, 256 at bit depth 8); 24-bit ones RGB files
 * of 8 bits a channel. Nothing else goes into the file (no gamma, no
 * transparency): the colours are the BMP's numbers. */
#ifndef GRELVO_PLATFORM_HOST_PNG_OUTPUT_H
#define GRELVO_PLATFORM_HOST_PNG_OUTPUT_H

#include <stdio.h>

/* Writes the PNG file of the BMP file open for reading as bmp_fd into
 * png: 0, or -1 with errno (EINVAL for a BMP file that is not one the
 * core writes, or an image without pixels, which PNG has no form for). */
int png_from_bmp(int bmp_fd, FILE *png);

#endif
