/* TIM colours: 16 bits, red in bits 0-4, green in 5-9, blue in 10-14; bit
 * 15 (semi-transparency on the PlayStation, STP) is ignored here: it says
 * nothing of the colour, only of its alpha (image/tim_alpha.h). */
#ifndef GRELVO_IMAGE_TIM_COLOUR_H
#define GRELVO_IMAGE_TIM_COLOUR_H

/* c * 255 / 31, the quotient cut off, for c = 0..31. */
extern const unsigned char tim_channel_8bit[32];

/* One little-endian TIM colour into the bytes blue, green, red. */
static inline void tim_colour_to_bgr(const unsigned char *colour,
                                     unsigned char *bgr)
{
    unsigned value = colour[0] | (colour[1] << 8);
    bgr[0] = tim_channel_8bit[(value >> 10) & 31];
    bgr[1] = tim_channel_8bit[(value >> 5) & 31];
    bgr[2] = tim_channel_8bit[value & 31];
}

/* A row of width 16-bit pixels into width blue, green, red triples. */
void tim_row_to_bgr(const unsigned char *pixels, unsigned char *bgr, int width);
/* Which wide registers tim_row_to_bgr uses: asked of the processor at the
 * first row on x86-64 hosts, none elsewhere (one pixel at a time, through
 * the table). Tests set it to try each path the machine has. */
enum { TIM_WIDE_UNKNOWN = -1, TIM_WIDE_NONE = 0, TIM_WIDE_AVX2 = 1, TIM_WIDE_AVX512 = 2 };
extern int tim_wide_path;

/* A row of width 24-bit pixels (red, green, blue: a 24-bit TIM image's
 * bytes) into width blue, green, red triples. */
void rgb_row_to_bgr(const unsigned char *rgb, unsigned char *bgr, int width);


#endif
