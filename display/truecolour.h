/* True-colour rows: the 216-colour cube with randomised error diffusion on
 * the PC-9821, RGB565 on the GA-1024 board. Pixels are blue, green, red. */
#ifndef GRELVO_DISPLAY_TRUECOLOUR_H
#define GRELVO_DISPLAY_TRUECOLOUR_H

void draw_truecolour_rows(int x, int y, int width, int count,
                          const unsigned char *pixels, int image_height);
void draw_cube_rows(int x, int y, int width, int count,
                    const unsigned char *pixels);
void draw_hicolour_rows(int x, int y, int width, int count,
                        const unsigned char *pixels);
void diffuse_row(const unsigned char *pixels, unsigned char *out, int width);

#endif
