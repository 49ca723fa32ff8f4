/*
 * Picks the alpha that the mode calls for, then leaves the conversion itself to
 * tim_colour_from_rgba.
 */
#include "roundtrip/colour_back.h"

uint16_t tim_colour_from_picture(picture_colour colour, int mode)
{
    unsigned alpha = colour.alpha;
    if (mode == TIM_ALPHA_NONE)
        alpha = 255;
    else if (mode == TIM_ALPHA_BLACK)
        alpha = alpha ? 255 : 0;
    return (uint16_t)tim_colour_from_rgba(colour.red, colour.green, colour.blue, alpha);
}
