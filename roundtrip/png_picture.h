/* PNG files read into pictures (roundtrip/picture.h), through Debian's
 * libspng: indexed files at any bit depth keep their indices, palette and
 * transparency; grey, RGB and their alpha forms, at 8 or 16 bits a
 * channel, become 8-bit red, green, blue, alpha. The origin chunk's text
 * comes along. */
#ifndef GRELVO_ROUNDTRIP_PNG_PICTURE_H
#define GRELVO_ROUNDTRIP_PNG_PICTURE_H

#include "roundtrip/picture.h"

#include <string>

enum {
    /* The largest picture a TIM image holds: 1024 16-bit units of 4-bit
     * pixels a row; rows as the frame buffer has them, 512. Anything
     * larger is refused before it is decoded. */
    PICTURE_WIDTH_MAX = 4096,
    PICTURE_HEIGHT_MAX = 512
};

/* Reads path into *out: true, or false with why (the system's reason, or
 * what the PNG library found wrong, or a picture too large). */
bool png_picture_read(const char *path, input_picture *out, std::string *why);

#endif
