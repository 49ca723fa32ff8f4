/* Drawing palette images and clearing what the previous image leaves
 * uncovered. */
#ifndef GRELVO_DISPLAY_DRAWING_H
#define GRELVO_DISPLAY_DRAWING_H

/* The size of the image shown before; larger than the screen at start, so
 * that the first image clears all of it. */
extern int prev_area_width;
extern int prev_area_height;

/* Draws count rows of width palette indices with their top-left corner at
 * (x, y), after switching the screen back from true colour if needed. */
void draw_palette_rows(int x, int y, int width, int count,
                       const unsigned char *pixels);
/* Clears what the previous image leaves uncovered by one of width x height
 * pixels, and remembers that size; before every image is drawn. */
void prepare_area(int width, int height);
/* The previous image's size back to its start value (tests). */
void drawing_reset(void);

#endif
