/* A picture as the round trip takes it in: an indexed picture keeps its
 * indices and its whole palette (entries it does not use included), any
 * other its pixels as red, green, blue, alpha. */
#ifndef GRELVO_ROUNDTRIP_PICTURE_H
#define GRELVO_ROUNDTRIP_PICTURE_H

#include <stdint.h>

#include <string>
#include <vector>

struct picture_colour {
    unsigned char red, green, blue, alpha;
};

struct input_picture {
    std::string path;
    uint32_t width = 0, height = 0;
    bool indexed = false;
    /* Indexed: the palette as the file holds it, each entry's alpha from
     * its transparency chunk (255 where it has none). */
    std::vector<picture_colour> palette;
    /* Indexed: one index a pixel; else four bytes a pixel (red, green,
     * blue, alpha); rows from the top. */
    std::vector<unsigned char> pixels;
    /* The text of the file's origin chunk (roundtrip/origin_record.h), or
     * "" when it has none. */
    std::string origin;
};

/* The colour of pixel i, whatever the picture's kind. */
static inline picture_colour picture_pixel(const input_picture &p, size_t i)
{
    if (!p.indexed) {
        const unsigned char *at = &p.pixels[4 * i];
        return picture_colour{at[0], at[1], at[2], at[3]};
    }
    unsigned index = p.pixels[i];
    return index < p.palette.size() ? p.palette[index] : picture_colour{0, 0, 0, 255};
}

#endif
