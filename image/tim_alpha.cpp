/*
 * Converts 16-bit TIM colours to blue, green, red, alpha rows under a named mode, and RGBA values
 * back, keeping no state between calls.
 */
#include "image/tim_alpha.h"

#include "image/tim_colour.h"

#include <string.h>

const char *const tim_alpha_names[3] = {"none", "black", "stp"};

int tim_alpha_named(const char *name)
{
    for (int mode = TIM_ALPHA_NONE; mode <= TIM_ALPHA_STP; mode++)
        if (strcmp(name, tim_alpha_names[mode]) == 0)
            return mode;
    return -1;
}

unsigned char tim_colour_alpha(unsigned colour, int mode)
{
    // 0x8000 leaves before the bit 15 test, or stp would give opaque black 254.
    if (mode == TIM_ALPHA_NONE || colour == 0x8000)
        return 255;
    if (colour == 0)
        return 0;
    return mode == TIM_ALPHA_STP && (colour & 0x8000) ? TIM_ALPHA_SEMI : 255;
}

/* The 5-bit c whose c * 255 / 31 lies nearest to value. */
static unsigned channel_5bit(unsigned value)
{
    // Adding 127 rounds to nearest: 41, made from 5, gives 1398 / 255 = 5, not 1271 / 255 = 4.
    return (value * 31 + 127) / 255;
}

unsigned tim_colour_from_rgba(unsigned red, unsigned green, unsigned blue, unsigned alpha)
{
    if (alpha == 0)
        return 0;
    unsigned colour = channel_5bit(red) | channel_5bit(green) << 5 | channel_5bit(blue) << 10;
    // Tested after rounding, so opaque 4, 4, 4, whose channels all become 0, gives 0x8000 and not
    // transparent 0.
    if (alpha < 255 || colour == 0)
        colour |= 0x8000;
    return colour;
}

void tim_row_to_bgra(const unsigned char *pixels, unsigned char *bgra, int width, int mode)
{
    for (int i = 0; i < width; i++) {
        tim_colour_to_bgr(pixels + 2 * i, bgra + 4 * i);
        bgra[4 * i + 3] = tim_colour_alpha(pixels[2 * i] | pixels[2 * i + 1] << 8, mode);
    }
}
