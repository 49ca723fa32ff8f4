/* What the drawing code shares about the 640x480 screen: where an image
 * goes, and how rows reach the GA-1024 board.
 *
 * Images are centred on column 320, row 224: the middle of the 640x448
 * area above the screen's last 32 rows. A corner left of the screen is
 * raised to column 0 for every image, so that the left part of a wide
 * image shows (the PC-9821 drops each row that starts left of column 0,
 * which would leave nothing of it). A corner above the screen is raised to
 * row 0 for true-colour images and for the area a previous image took; a
 * palette image taller than 448 rows keeps its centred row, so its middle
 * shows and its rows above the screen are not drawn. */
#ifndef GRELVO_DISPLAY_SCREEN_H
#define GRELVO_DISPLAY_SCREEN_H

enum {
    SCREEN_CENTRE_X = 320,
    SCREEN_CENTRE_Y = 224,
    /* kit_ga_put_image's transfer mode: the buffer's bytes (mode 2) or
     * words (mode 15) in the board's own format. */
    GA_TRANSFER = 1
};

/* The first column of an image width pixels wide: 320 - width / 2, at
 * least 0. */
int image_left(int width);
/* The first row of a true-colour image, or of the area an image took:
 * 224 - height / 2, at least 0. */
int image_top(long height);
/* The first row of a palette image: 224 - height / 2, negative for an
 * image taller than 448 rows. */
int palette_image_top(long height);

#endif
