/* Display detection, the switch into the image mode and the switch back.
 *
 * The PC-9821 path enters the 640x480 256-colour packed-pixel mode through
 * the BIOS display-mode word and the mode register at port 0x6A; the board
 * path only asks the board's driver for its 256-colour mode. Every access
 * is made in a fixed order, because the machine's state between two steps
 * matters (the text screen must be off across the mode change, the mode
 * register must be unlocked around the two settings it changes). */
#include "display/display_setup.h"

#include "display/palette.h"
#include "driver/run_state.h"
#include "platform/hw.h"
#include "platform/kit.h"

unsigned saved_display_mode = 0;
int saved_9a0_bit = 0;

void display_setup_reset(void)
{
    saved_display_mode = 0;
    saved_9a0_bit = 0;
}

enum {
    MODE_REGISTER_PORT = 0x6A,
    PORT_9A0 = 0x9A0,
    GDC_COMMAND_PORT = 0xA2,
    GDC_PARAMETER_PORT = 0xA0,
    E000_SEGMENT = 0xE000,
    E000_SAVE_SIZE = 2560,
    MODE_SEQUENCE_LENGTH = 5
};

/* The board's driver uses this memory; it goes back at the close. */
static unsigned char e000_save_area[E000_SAVE_SIZE];

/* 0x07 unlocks the mode register's extended settings and 0x06 locks them
 * again; 0x21/0x20 and 0x69/0x68 are the on and off forms of the two
 * settings of the 256-colour mode. */
static const unsigned char enter_256_colour_ports[MODE_SEQUENCE_LENGTH] = {
    0x01, 0x07, 0x21, 0x69, 0x06};
static const unsigned char leave_256_colour_ports[MODE_SEQUENCE_LENGTH] = {
    0x07, 0x68, 0x20, 0x06, 0x01};

static void write_mode_sequence(const unsigned char *sequence)
{
    for (int i = 0; i < MODE_SEQUENCE_LENGTH; i++)
        port_write(MODE_REGISTER_PORT, sequence[i]);
}

static int open_pc9821_256_colour(void)
{
    kit_bios30_enter();
    port_write(PORT_9A0, 0x0A);
    saved_9a0_bit = port_read(PORT_9A0) & 1;
    /* The whole word goes back at the close: its low byte holds the
     * horizontal frequency (bits 3-2: 10 for 24 kHz, 11 for 31 kHz), and a
     * machine found at 24 kHz must not be left at 31 kHz, where a monitor
     * for 24 kHz shows nothing. */
    saved_display_mode = kit_display_mode(0, 0);
    kit_text_hide();
    kit_display_mode(0xFFFF, 0x310C);
    write_mode_sequence(enter_256_colour_ports);
    kit_graph_show();
    return DISPLAY_PC9821;
}

int display_open(void)
{
    int machine = kit_get_machine();
    if (!(machine & KIT_MACHINE_PC98))
        return DISPLAY_NONE;
    memory_read(E000_SEGMENT, 0, e000_save_area, E000_SAVE_SIZE);
    if (kit_ga_set_mode(KIT_GA_MODE_256) != -1)
        return DISPLAY_GA1024;
    if (!(machine & KIT_MACHINE_PC9821_BIOS))
        return DISPLAY_NONE;
    return open_pc9821_256_colour();
}

static void close_pc9821_256_colour(void)
{
    kit_display_mode(0xFFFF, saved_display_mode);
    if (saved_9a0_bit == 0) {
        write_mode_sequence(leave_256_colour_ports);
        kit_graph_clear();
        /* GDC pitch command: 40 words per line, the 640-dot planes. */
        port_write(GDC_COMMAND_PORT, 0x47);
        port_write(GDC_PARAMETER_PORT, 0x28);
    } else {
        /* This machine keeps the 256-colour mode; dim it under the text. */
        palette_fade(50);
    }
    kit_bios30_leave();
    kit_text_show();
}

void display_close(void)
{
    if (display_kind == DISPLAY_PC9821) {
        close_pc9821_256_colour();
    } else if (display_kind == DISPLAY_GA1024) {
        kit_ga_end(1);
        memory_write(E000_SEGMENT, 0, e000_save_area, E000_SAVE_SIZE);
    }
}

void ga_output_enable(int on)
{
    if (display_kind == DISPLAY_GA1024)
        kit_ga_display(on);
}
