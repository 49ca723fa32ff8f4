#include "roundtrip/colour_back.h"

#include <string.h>

int alpha_way_named(const char *name, enum alpha_way *way)
{
    static const struct {
        const char *name;
        enum alpha_way way;
    } ways[] = {{"none", ALPHA_NONE}, {"black", ALPHA_BLACK}, {"stp", ALPHA_STP}};
    for (const auto &w : ways)
        if (strcmp(name, w.name) == 0) {
            *way = w.way;
            return 0;
        }
    return -1;
}

static unsigned channel_5bit(unsigned char value)
{
    return (31u * value + 127u) / 255u;
}

uint16_t tim_colour_from_picture(picture_colour colour, enum alpha_way way)
{
    unsigned rgb = channel_5bit(colour.red) | channel_5bit(colour.green) << 5 |
                   channel_5bit(colour.blue) << 10;
    if (way == ALPHA_NONE)
        return (uint16_t)rgb;
    if (colour.alpha == 0)
        return 0x0000;
    bool semi = way == ALPHA_STP && colour.alpha != 255;
    if (rgb == 0 || semi)
        return (uint16_t)(rgb | 0x8000);
    return (uint16_t)rgb;
}
