/* A picture's colours back into TIM colours: each 8-bit channel v becomes
 * the 5-bit c = (31 v + 127) / 255, the nearest, which gives back every c
 * from c x 255 / 31 (the program's own 5-to-8-bit expansion, whose
 * quotient is cut off by less than 31/255 of a step); alpha and black
 * become colour 0x0000 and bit 15 as the PNG file's alpha way says:
 *
 *   way     alpha 0        alpha 255                other alpha
 *   stp     0x0000         the colour; black 0x8000 the colour | 0x8000
 *   black   0x0000         the colour; black 0x8000 as alpha 255
 *   none    alpha ignored: the colour; black 0x0000
 *
 * So a picture written with --alpha=stp comes back as the very colours it
 * was made from, 0x0000, 0x8000 and every bit 15 included. */
#ifndef GRELVO_ROUNDTRIP_COLOUR_BACK_H
#define GRELVO_ROUNDTRIP_COLOUR_BACK_H

#include "roundtrip/picture.h"

#include <stdint.h>

enum alpha_way { ALPHA_NONE, ALPHA_BLACK, ALPHA_STP };

/* The way named "none", "black" or "stp": 0, or -1 for another name. */
int alpha_way_named(const char *name, enum alpha_way *way);

uint16_t tim_colour_from_picture(picture_colour colour, enum alpha_way way);

#endif
