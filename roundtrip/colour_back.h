/* A picture's colours back into TIM colours, by the way back of --alpha
 * (image/tim_alpha.h: tim_colour_from_rgba, the one mapping of both
 * ways): each 8-bit channel becomes the nearest 5-bit one, which gives
 * back every value of the program's own 5-to-8-bit expansion; alpha 0 is
 * colour 0x0000, alpha 1 to 254 sets bit 15, black is 0x8000. The mode
 * says how a PNG file's alpha is read first, as the mode wrote it:
 *
 *   mode    alpha taken as
 *   stp     it is
 *   black   0 for 0, else 255 (the mode writes no other)
 *   none    255 (the mode writes no alpha)
 *
 * So a picture written with --alpha=stp comes back as the very colours it
 * was made from, 0x0000, 0x8000 and every bit 15 included. */
#ifndef GRELVO_ROUNDTRIP_COLOUR_BACK_H
#define GRELVO_ROUNDTRIP_COLOUR_BACK_H

#include "image/tim_alpha.h"
#include "roundtrip/picture.h"

#include <stdint.h>

/* colour under a TIM_ALPHA_ mode. */
uint16_t tim_colour_from_picture(picture_colour colour, int mode);

#endif
