/* Which screen the run draws on, switching it into the image mode at start
 * and back at the end. */
#ifndef GRELVO_DISPLAY_DISPLAY_SETUP_H
#define GRELVO_DISPLAY_DISPLAY_SETUP_H

enum { E000_SAVE_SIZE = 2560 };

extern unsigned saved_display_mode; /* 0 */
extern int saved_9a0_bit;           /* 0 */
extern unsigned char e000_save_area[E000_SAVE_SIZE];

/* 0 (no supported screen), 1 (PC-9821 256 colours) or 2 (GA-1024). */
int display_open(void);
/* Restores the screen; touches nothing for kinds -1 and 0. */
void display_close(void);
/* Board output on (1) or off (0); only on kind 2. */
void ga_output_enable(int on);
/* Scales all 256 entries of the PC-9821 hardware palette to percent. */
void palette_fade(int percent);

#endif
