/* True-colour rows: the 216-colour cube with randomised error diffusion on
 * the PC-9821, RGB565 on the GA-1024 board. Pixels are blue, green, red. */
#ifndef GRELVO_DISPLAY_TRUECOLOUR_H
#define GRELVO_DISPLAY_TRUECOLOUR_H

/* Draws count rows of an image_height-row true-colour image, the first at
 * row y of the image, centred on the screen; switches the screen to true
 * colour first if a palette image was shown last. */
void draw_truecolour_rows(int x, int y, int width, int count,
                          const unsigned char *pixels, int image_height);
/* Board form: count rows as RGB565 words at board position (x, y). */
void draw_hicolour_rows(int x, int y, int width, int count,
                        const unsigned char *pixels);
/* Quantises one row of width pixels into cube indices in out. */
void diffuse_row(const unsigned char *pixels, unsigned char *out, int width);

/* Rows of 16-bit colour words, little-endian: red in bits 0-4, green in
 * 5-9, blue in 10-14, bit 15 ignored; a channel's five bits c stand for
 * the value channel_8bit[c]. Each draws and quantises exactly what its
 * form above does with the rows of blue, green, red bytes the words stand
 * for, the same random numbers drawn, without those rows being made. */
void draw_colour_word_rows(int x, int y, int width, int count, const unsigned char *words,
                           int image_height, const unsigned char channel_8bit[32]);
void diffuse_colour_word_row(const unsigned char *words, unsigned char *out, int width,
                             const unsigned char channel_8bit[32]);

#endif
