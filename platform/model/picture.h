/* What a person would see on the monitor, as one 640x480 RGB picture.
 *
 *   - The GA-1024 board's output, while the board's output is on and it is
 *     in mode 2 or 15: the top-left 640x480 of its memory, through its
 *     colour table (mode 2) or as RGB565 with each field widened to 8 bits
 *     by repeating its top bits (mode 15). The board's output covers the
 *     PC-98's own screen.
 *   - Otherwise the PC-98's graphics screen, while it is on and the
 *     256-colour mode is on: the packed-pixel screen memory through the
 *     hardware palette.
 *   - Otherwise black: the 16-colour planes and the text screen are not
 *     modelled.
 *
 * The models call picture_mark_dirty whenever something that may change
 * the picture happens; a viewer polls picture_dirty or sets the hook. */
#ifndef GRELVO_PLATFORM_MODEL_PICTURE_H
#define GRELVO_PLATFORM_MODEL_PICTURE_H

enum {
    PICTURE_WIDTH = 640,
    PICTURE_HEIGHT = 480,
    PICTURE_BYTES = PICTURE_WIDTH * PICTURE_HEIGHT * 3
};

/* Set by every change; whoever shows the picture clears it. */
extern int picture_dirty;
/* Set by the first change and never cleared: something has been shown. */
extern int picture_ever_changed;
/* Called after picture_dirty is set, when not null. */
extern void (*picture_dirty_hook)(void);
void picture_mark_dirty(void);
/* The three back to their start values: nothing changed, no hook (tests). */
void picture_reset(void);

/* rgb: PICTURE_BYTES bytes, rows top first, red, green, blue. */
void picture_render(unsigned char *rgb);

#endif
