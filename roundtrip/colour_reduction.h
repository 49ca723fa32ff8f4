/* A picture's colours reduced to a palette, through Debian's libimagequant
 * (the library pngquant is built on), told that the colours become 5 bits
 * a channel. Transparent pixels (alpha 0) stay transparent: the palette
 * always holds a transparent entry when the picture has such pixels, and
 * each of them takes it. */
#ifndef GRELVO_ROUNDTRIP_COLOUR_REDUCTION_H
#define GRELVO_ROUNDTRIP_COLOUR_REDUCTION_H

#include "roundtrip/picture.h"

#include <string>
#include <vector>

/* At most most colours (16 or 256) for picture: its indices, one a pixel,
 * and palette. true, or false with why (the library's error). */
bool reduce_colours(const input_picture &p, unsigned most, std::vector<unsigned char> *indices,
                    std::vector<picture_colour> *palette, std::string *why);

#endif
