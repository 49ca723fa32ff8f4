/* Drawing palette images and clearing what the previous image leaves
 * uncovered. */
#ifndef GRELVO_DISPLAY_DRAWING_H
#define GRELVO_DISPLAY_DRAWING_H

extern int prev_area_width;  /* 640 */
extern int prev_area_height; /* 512 */

void draw_palette_rows(int x, int y, int width, int count,
                       const unsigned char *pixels);
void ga_put_rows(int x, int y, int width, int count,
                 const unsigned char *pixels);
void fill_area(int x, int y, int width, int count, int colour);
void prepare_area(int width, int height);

#endif
