#include "image/tim_colour.h"

const unsigned char tim_channel_8bit[32] = {
    0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,
    90,  98,  106, 115, 123, 131, 139, 148, 156, 164, 172,
    180, 189, 197, 205, 213, 222, 230, 238, 246, 255};

void tim_row_to_bgr(const unsigned char *pixels, unsigned char *bgr, int width)
{
    for (int i = 0; i < width; i++)
        tim_colour_to_bgr(pixels + 2 * i, bgr + 3 * i);
}
