/* The image palette and the colour cube in the hardware of the current
 * display kind, the switch back to palette colours, and the palette fade. */
#ifndef GRELVO_DISPLAY_PALETTE_H
#define GRELVO_DISPLAY_PALETTE_H

/* The 6x6x6 colour cube of true-colour images on the PC-9821: level l of a
 * channel has the intensity 51 x l; entry r + 6 g + 36 b. */
enum { CUBE_LEVELS = 6, CUBE_STEP = 51 };

/* Loads g_palette into the PC-9821's ports or the board; nothing without a
 * screen. */
void palette_load(void);
/* Loads the 6x6x6 colour cube into PC-9821 palette entries 0-215. */
void cube_palette_load(void);
/* Back from true colour to palette colours; nothing while already there. */
void enter_palette_colour_mode(void);
/* Scales all 256 entries of the PC-9821 hardware palette to percent. */
void palette_fade(int percent);

#endif
