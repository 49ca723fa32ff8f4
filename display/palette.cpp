/* The image palette and the colour cube in the hardware, the colour mode
 * that says which of the two the screen is set up for, and the fade of the
 * PC-9821's palette at the close. */
#include "display/palette.h"

#include "driver/run_state.h"
#include "platform/hw.h"
#include "platform/kit.h"

enum {
    PALETTE_INDEX_PORT = 0xA8,
    PALETTE_GREEN_PORT = 0xAA,
    PALETTE_RED_PORT = 0xAC,
    PALETTE_BLUE_PORT = 0xAE
};

/* g_palette entries are blue, green, red, 0. */
enum { ENTRY_BLUE = 0, ENTRY_GREEN = 1, ENTRY_RED = 2 };

static void port_palette_entry(int index, int green, int red, int blue)
{
    port_write(PALETTE_INDEX_PORT, (unsigned char)index);
    port_write(PALETTE_GREEN_PORT, (unsigned char)green);
    port_write(PALETTE_RED_PORT, (unsigned char)red);
    port_write(PALETTE_BLUE_PORT, (unsigned char)blue);
}

static void palette_load_ports(void)
{
    for (int i = 0; i < 256; i++)
        port_palette_entry(i, g_palette[i][ENTRY_GREEN],
                           g_palette[i][ENTRY_RED], g_palette[i][ENTRY_BLUE]);
}

static void palette_load_board(void)
{
    for (int i = 0; i < 256; i++)
        kit_ga_set_palette(g_palette[i][ENTRY_RED], g_palette[i][ENTRY_GREEN],
                           g_palette[i][ENTRY_BLUE], i);
}

void palette_load(void)
{
    if (display_kind == DISPLAY_PC9821)
        palette_load_ports();
    else if (display_kind == DISPLAY_GA1024)
        palette_load_board();
}

void cube_palette_load(void)
{
    /* Entry r + 6g + 36b: the counter runs in the loops' own order. */
    int k = 0;
    for (int b = 0; b < CUBE_LEVELS; b++)
        for (int g = 0; g < CUBE_LEVELS; g++)
            for (int r = 0; r < CUBE_LEVELS; r++)
                port_palette_entry(k++, g * CUBE_STEP, r * CUBE_STEP,
                                   b * CUBE_STEP);
}

void enter_palette_colour_mode(void)
{
    if (colour_mode != COLOUR_MODE_TRUE)
        return;
    colour_mode = COLOUR_MODE_PALETTE;
    /* On the PC-9821 the image's palette is already loaded by the reader;
     * the board must leave its 16-bit mode, which also clears it. */
    if (display_kind == DISPLAY_GA1024) {
        kit_ga_set_mode(KIT_GA_MODE_256);
        kit_ga_engine_reset();
        palette_load();
    }
}

static unsigned char scaled(unsigned char value, int percent)
{
    /* value <= 255 and percent <= 100 keep the product within 16 bits. */
    return (unsigned char)((value * percent / 100) & 0xFF);
}

void palette_fade(int percent)
{
    for (int i = 0; i < 256; i++) {
        port_write(PALETTE_INDEX_PORT, (unsigned char)i);
        unsigned char green = port_read(PALETTE_GREEN_PORT);
        unsigned char red = port_read(PALETTE_RED_PORT);
        unsigned char blue = port_read(PALETTE_BLUE_PORT);
        port_write(PALETTE_GREEN_PORT, scaled(green, percent));
        port_write(PALETTE_RED_PORT, scaled(red, percent));
        port_write(PALETTE_BLUE_PORT, scaled(blue, percent));
    }
}
