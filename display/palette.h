/* The image palette and the colour cube in the hardware of the current
 * display kind, and the switch back to palette colours. */
#ifndef GRELVO_DISPLAY_PALETTE_H
#define GRELVO_DISPLAY_PALETTE_H

void palette_load(void);
void palette_load_ports(void);
void palette_load_board(void);
void cube_palette_load(void);
void enter_palette_colour_mode(void);

#endif
