/* The PC-98 behind the hardware operations and the kit's BIOS services.
 *
 * Ports:
 *   0xA8          palette index; reads give it back
 *   0xAA/AC/AE    green, red, blue of the indexed entry, read and written.
 *                 The index does not move on by itself: it changes only when
 *                 0xA8 is written, so an entry can be read and then written
 *                 back after a single index write.
 *   0x6A          mode register: a byte v sets setting v >> 1 to v & 1.
 *                 Settings 0x03 (0x07 on, 0x06 off) unlocks the extended
 *                 settings; 0x10 (0x21/0x20) and 0x34 (0x69/0x68) change
 *                 only while it is unlocked, and the 256-colour mode is on
 *                 while both are on. The PC-9801 has no extended settings.
 *   0x9A0         a write selects a register, a read gives it: register
 *                 0x0A reads as the configured bit 0, others as 0. Only the
 *                 PC-9821 has the port.
 *   0xA2, 0xA0    graphics controller command and parameter; after command
 *                 0x47 (pitch) the next parameter is the pitch in words.
 *   Unmodelled ports read 0xFF.
 * Memory:
 *   0000:0400-05FF  BIOS data area; 045C bit 6: the display-mode services.
 *   A800:0000-7FFF  the window on the 640x480 packed-pixel screen memory,
 *                   while the 256-colour mode is on; bank from E000:0004.
 *   E000:0000-09FF  2560 bytes of memory; the word at offset 4 is the bank
 *                   register of the window.
 *   Unmodelled memory reads 0xFF and ignores writes.
 * A machine that is not a PC-98 answers nothing: reads give 0xFF. */
#ifndef GRELVO_PLATFORM_MODEL_PC98_MODEL_H
#define GRELVO_PLATFORM_MODEL_PC98_MODEL_H

enum {
    PC98_SCREEN_WIDTH = 640,
    PC98_SCREEN_HEIGHT = 480,
    PC98_SCREEN_BYTES = PC98_SCREEN_WIDTH * PC98_SCREEN_HEIGHT,
    PC98_E000_BYTES = 2560,
    PC98_BIOS_AREA_START = 0x400,
    PC98_BIOS_AREA_BYTES = 0x200,
    PC98_MODE_SETTINGS = 128,
    /* The display-mode word of the BIOS at start. */
    PC98_START_DISPLAY_MODE = 0x000C
};

/* Palette entries as red, green, blue. */
enum { PC98_RED = 0, PC98_GREEN = 1, PC98_BLUE = 2 };

struct pc98_model_state {
    unsigned char palette[256][3];
    unsigned char palette_index;
    unsigned char mode_settings[PC98_MODE_SETTINGS];
    unsigned char register_9a0;
    unsigned char gdc_command;
    int gdc_pitch; /* -1 until a pitch command has been given */
    unsigned char screen[PC98_SCREEN_BYTES];
    unsigned char e000[PC98_E000_BYTES];
    unsigned char bios_area[PC98_BIOS_AREA_BYTES];
    /* BIOS and kit */
    unsigned display_mode;
    /* The text screen as the kit last switched it. A display-mode change
     * switches it off in the BIOS and the kit shows it again when it was
     * on, so a mode change leaves it as it was. */
    int text_on;
    int graph_on;
    int graph_clears;
    int bios30_enters;
    int bios30_leaves;
};

/* The model's state, set up for the chosen machine at the first call;
 * tests may change start values through it. */
struct pc98_model_state *pc98_model(void);
/* Back to the start state of the chosen machine. */
void pc98_model_reset(void);
int pc98_model_256_colour_mode(void);
/* The bank the window shows now. */
unsigned pc98_model_bank(void);

void pc98_port_write(unsigned port, unsigned char value);
unsigned char pc98_port_read(unsigned port);
void pc98_memory_write(unsigned segment, unsigned offset,
                       const unsigned char *bytes, unsigned count);
void pc98_memory_read(unsigned segment, unsigned offset, unsigned char *bytes,
                      unsigned count);

#endif
