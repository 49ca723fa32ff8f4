/* PNG files made from the BMP files the core writes, for --png: the same
 * pixels in the PNG format, through Debian's libspng. 4-bit and 8-bit BMP
 * files become indexed PNG files with their colour table as the palette
 * (16 entries at bit depth 4, 256 at bit depth 8); 24-bit ones RGB files
 * of 8 bits a channel. Nothing else goes into the file (no gamma, no
 * transparency): the colours are the BMP's numbers; but for the record of
 * where the image came from, a text chunk that readers pass over. */
#ifndef GRELVO_PLATFORM_HOST_PNG_OUTPUT_H
#define GRELVO_PLATFORM_HOST_PNG_OUTPUT_H

#include <stdio.h>

#include <string>

/* Writes the PNG file of the BMP file open for reading as bmp_fd into
 * png, with origin (when not empty) as the text of a tEXt chunk of the
 * keyword ORIGIN_KEYWORD (roundtrip/origin_record.h): 0, or -1 with errno
 * (EINVAL for a BMP file that is not one the core writes, or an image
 * without pixels, which PNG has no form for). */
int png_from_bmp(int bmp_fd, FILE *png, const std::string &origin);

#endif
