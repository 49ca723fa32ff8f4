/* PNG files made from the BMP files the core writes, for --png: the same
 * pixels in the PNG format, through Debian's libspng. 4-bit and 8-bit BMP
 * files become indexed PNG files with their colour table as the palette
 * (16 entries at bit depth 4, 256 at bit depth 8); 24-bit ones RGB files
 * of 8 bits a channel. Where the BMP files carry alpha (--alpha, which
 * the core works out from the TIM colours: image/tim_alpha.h), an indexed
 * file gets it in a tRNS chunk, up to its last entry that is not opaque,
 * and a 32-bit BMP file becomes an RGBA file when one of its pixels is
 * not opaque, an RGB file otherwise. Nothing else goes into the file (no
 * gamma): the colours are the BMP's numbers; but for the record of where
 * the image came from, a text chunk that readers pass over. */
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

/* 1: the BMP files carry each colour's alpha in their fourth bytes (of
 * each colour-table entry, and of each pixel of a 32-bit file), which the
 * PNG files keep; 0 (the start): those bytes are BMP's, and mean nothing. */
void png_take_alpha(int with_alpha);

#endif
