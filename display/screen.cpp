/*
 * Each first row or column is the centre minus half the size, rounded down, and only
 * palette_image_top lets it go negative.
 */
#include "display/screen.h"

static long centred(long centre, long size)
{
    return centre - size / 2;
}

static int raised_to_zero(long value)
{
    return value < 0 ? 0 : (int)value;
}

int image_left(int width)
{
    return raised_to_zero(centred(SCREEN_CENTRE_X, width));
}

int image_top(long height)
{
    return raised_to_zero(centred(SCREEN_CENTRE_Y, height));
}

int palette_image_top(long height)
{
    return (int)centred(SCREEN_CENTRE_Y, height);
}
