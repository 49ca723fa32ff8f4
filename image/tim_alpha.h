/* The alpha of TIM colours in PNG files (--alpha), and the way back from a
 * PNG file's colours to TIM colours.
 *
 * The PlayStation never draws colour 0x0000: it is transparent. Bit 15
 * (STP) makes a pixel semi-transparent where the primitive that draws it
 * is, by an amount the primitive chooses (half and half, added,
 * subtracted), so the image alone says only that the pixel is
 * semi-transparent, not how much; 0x8000, black with the bit, is how an
 * image draws black opaque.
 *
 *     mode   0x0000   0x8000        other colours with STP   without STP
 *     none   255      255           255                      255
 *     black  0        255           255                      255
 *     stp    0        255           TIM_ALPHA_SEMI (254)     255
 *
 * TIM_ALPHA_SEMI is 254: one value, so that every colour comes back from
 * its stp alpha exactly (tim_colour_from_rgba gives each of the 65,536
 * colours back), and the one nearest to opaque, which is how such a pixel
 * looks wherever its primitive is not semi-transparent. */
#ifndef GRELVO_IMAGE_TIM_ALPHA_H
#define GRELVO_IMAGE_TIM_ALPHA_H

enum { TIM_ALPHA_NONE = 0, TIM_ALPHA_BLACK = 1, TIM_ALPHA_STP = 2 };
enum { TIM_ALPHA_SEMI = 254 };

/* The modes' names, by TIM_ALPHA_ value: "none", "black", "stp". */
extern const char *const tim_alpha_names[3];
/* The mode of a name, or -1 for none of them. */
int tim_alpha_named(const char *name);

/* The alpha of a TIM colour (its 16-bit value) under a TIM_ALPHA_ mode. */
unsigned char tim_colour_alpha(unsigned colour, int mode);

/* The TIM colour of an 8-bit red, green, blue and alpha, the way back of
 * the table above for any of the three modes: alpha 0 is 0x0000;
 * otherwise each channel becomes the 5-bit c whose c x 255 / 31 (cut off)
 * lies nearest, so each of those 32 values gives its own c back; alpha 1
 * to 254 sets bit 15; and black is 0x8000 at any alpha but 0 (there is no
 * semi-transparent black). Under none and black a colour loses its bit 15
 * on the way (0x8000 excepted), and under none 0x0000 comes back as 0x8000;
 * under stp every colour comes back as it was. */
unsigned tim_colour_from_rgba(unsigned red, unsigned green, unsigned blue, unsigned alpha);

/* A row of width 16-bit pixels into width blue, green, red, alpha
 * quadruples, the alpha by a TIM_ALPHA_ mode. */
void tim_row_to_bgra(const unsigned char *pixels, unsigned char *bgra, int width, int mode);

#endif
