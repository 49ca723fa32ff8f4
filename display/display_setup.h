/* Which screen the run draws on, switching it into the image mode at start
 * and back at the end. */
#ifndef GRELVO_DISPLAY_DISPLAY_SETUP_H
#define GRELVO_DISPLAY_DISPLAY_SETUP_H

/* What the PC-9821 close puts back, found at the open. */
extern unsigned saved_display_mode;
extern int saved_9a0_bit;

/* Detects the screen and switches it into the image mode: gives the
 * display kind, 0 (no supported screen), 1 (PC-9821 256 colours) or 2
 * (GA-1024). */
int display_open(void);
/* Restores the screen; touches nothing for kinds -1 and 0. */
void display_close(void);
/* Board output on (1) or off (0); only on kind 2. */
void ga_output_enable(int on);
/* saved_display_mode and saved_9a0_bit back to their start values
 * (tests). */
void display_setup_reset(void);

#endif
