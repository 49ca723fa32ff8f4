/*
 * Answers the port and memory accesses of the modelled PC-98 from one static state. Port writes
 * change the registers, the palette and the mode settings. Those settings decide whether the
 * window at A800 reaches the screen memory, and the word at E000:0004 decides which 32 KB of it.
 * The helpers use the state directly, so each port or memory call first goes through pc98_model,
 * which sets the state up when needed.
 */
#include "platform/model/pc98_model.h"

#include "platform/model/machine.h"
#include "platform/model/picture.h"
#include "platform/kit.h"

#include <string.h>

// The SETTING_ values are port bytes without their lowest bit: 0x21 >> 1 is 0x10. BIOS_MODE_BYTE
// is an index into bios_area, not an address.
enum {
    SETTING_UNLOCK = 0x03,
    SETTING_256_COLOUR = 0x10,
    SETTING_PACKED_PIXEL = 0x34,
    GDC_PITCH_COMMAND = 0x47,
    REGISTER_9A0_MODE = 0x0A,
    WINDOW_SEGMENT = 0xA800,
    WINDOW_SIZE = 0x8000,
    E000_SEGMENT = 0xE000,
    BANK_REGISTER_OFFSET = 4,
    BIOS_MODE_BYTE = KIT_BIOS_MODE_BYTE - PC98_BIOS_AREA_START
};

static struct pc98_model_state state;
static int ready = 0;

void pc98_model_reset(void)
{
    const struct machine_config *machine = machine_get();
    // Clears everything first; the fields that do not start at zero are set after it.
    memset(&state, 0, sizeof state);
    state.gdc_pitch = -1;
    state.display_mode = PC98_START_DISPLAY_MODE;
    state.text_on = 1;
    if (machine->pc9821_bios)
        state.bios_area[BIOS_MODE_BYTE] = KIT_BIOS_MODE_SERVICES;
    ready = 1;
}

struct pc98_model_state *pc98_model(void)
{
    if (!ready)
        pc98_model_reset();
    return &state;
}

static int is_pc98(void)
{
    return machine_get()->pc98;
}

static int is_pc9821(void)
{
    return machine_get()->pc98 && machine_get()->pc9821_bios;
}

int pc98_model_256_colour_mode(void)
{
    pc98_model();
    // The unlock setting is not asked, so locking again after both settings are on leaves the mode
    // on.
    return is_pc9821() && state.mode_settings[SETTING_256_COLOUR] &&
           state.mode_settings[SETTING_PACKED_PIXEL];
}

unsigned pc98_model_bank(void)
{
    pc98_model();
    // The low byte comes first: 0x02 at offset 4 and 0x00 at offset 5 select bank 2.
    return state.e000[BANK_REGISTER_OFFSET] |
           (unsigned)state.e000[BANK_REGISTER_OFFSET + 1] << 8;
}

static void write_mode_register(unsigned char value)
{
    // Byte 0x69 means setting 0x34 on. A byte shifted right by one is at most 127, so it always
    // fits mode_settings.
    unsigned setting = value >> 1;
    int extended = setting == SETTING_256_COLOUR || setting == SETTING_PACKED_PIXEL;
    // The unlock byte 0x07 has to come before 0x21 and 0x69; while locked, both are dropped
    // without any sign.
    if (extended && !(is_pc9821() && state.mode_settings[SETTING_UNLOCK]))
        return;
    state.mode_settings[setting] = value & 1;
    picture_mark_dirty();
}

static void write_palette(int channel, unsigned char value)
{
    // The index is an unsigned char, so it cannot pass the 256 entries.
    state.palette[state.palette_index][channel] = value;
    picture_mark_dirty();
}

void pc98_port_write(unsigned port, unsigned char value)
{
    pc98_model();
    if (!is_pc98())
        return;
    switch (port) {
    case 0xA8: state.palette_index = value; break;
    case 0xAA: write_palette(PC98_GREEN, value); break;
    case 0xAC: write_palette(PC98_RED, value); break;
    case 0xAE: write_palette(PC98_BLUE, value); break;
    case 0x6A: write_mode_register(value); break;
    case 0x9A0:
        if (is_pc9821())
            state.register_9a0 = value;
        break;
    case 0xA2: state.gdc_command = value; break;
    case 0xA0:
        // A parameter that follows any other command is dropped.
        if (state.gdc_command == GDC_PITCH_COMMAND)
            state.gdc_pitch = value;
        break;
    default: break;
    }
}

unsigned char pc98_port_read(unsigned port)
{
    pc98_model();
    if (!is_pc98())
        return 0xFF;
    switch (port) {
    case 0xA8: return state.palette_index;
    case 0xAA: return state.palette[state.palette_index][PC98_GREEN];
    case 0xAC: return state.palette[state.palette_index][PC98_RED];
    case 0xAE: return state.palette[state.palette_index][PC98_BLUE];
    case 0x9A0:
        if (!is_pc9821())
            return 0xFF;
        return state.register_9a0 == REGISTER_9A0_MODE
                   ? (unsigned char)machine_get()->port_9a0_bit
                   : 0;
    default: return 0xFF;
    }
}

/* Where a byte of the address space lives in the model, or 0. */
static unsigned char *byte_at(unsigned segment, unsigned offset)
{
    if (!is_pc98())
        return 0;
    // The BIOS area is matched by linear address, so 0040:005C and 0000:045C reach the same byte.
    // The other two areas are matched by their exact segment.
    unsigned long linear = ((unsigned long)segment << 4) + offset;
    if (linear >= PC98_BIOS_AREA_START &&
        linear < PC98_BIOS_AREA_START + PC98_BIOS_AREA_BYTES)
        return &state.bios_area[linear - PC98_BIOS_AREA_START];
    if (segment == E000_SEGMENT && offset < PC98_E000_BYTES)
        return &state.e000[offset];
    if (segment == WINDOW_SEGMENT && offset < WINDOW_SIZE &&
        pc98_model_256_colour_mode()) {
        // Bank 9 starts at byte 294912 of 307200, so only its first 12288 offsets reach the
        // screen; higher banks reach nothing.
        unsigned long screen = (unsigned long)pc98_model_bank() * WINDOW_SIZE + offset;
        if (screen < PC98_SCREEN_BYTES)
            return &state.screen[screen];
    }
    return 0;
}

/* A block copy into the screen window, as byte_at would place it byte by
 * byte: the window maps to one bank of the screen memory, and what falls
 * past the screen's last byte goes nowhere. 0, or -1 (nothing copied) when
 * the bytes are not all in the window of the 256-colour screen. */
static int window_write(unsigned segment, unsigned offset, const unsigned char *bytes,
                        unsigned count)
{
    // The test of offset comes before the subtraction, which would wrap around for an offset past
    // the window.
    if (segment != WINDOW_SEGMENT || offset >= WINDOW_SIZE || count > WINDOW_SIZE - offset ||
        !is_pc98() || !pc98_model_256_colour_mode())
        return -1;
    unsigned long screen = (unsigned long)pc98_model_bank() * WINDOW_SIZE + offset;
    if (screen < PC98_SCREEN_BYTES) {
        // In bank 9 at offset 0x2FFF there is room for one byte, and the rest of the block is
        // dropped.
        unsigned long room = PC98_SCREEN_BYTES - screen;
        memcpy(&state.screen[screen], bytes, count < room ? count : room);
    }
    // Also 0 when nothing fitted on the screen: the block was in the window, so the caller need
    // not try it byte by byte.
    return 0;
}

void pc98_memory_write(unsigned segment, unsigned offset,
                       const unsigned char *bytes, unsigned count)
{
    pc98_model();
    if (window_write(segment, offset, bytes, count) == 0) {
        picture_mark_dirty();
        return;
    }
    // Each byte finds its own place. Two bytes written at A800:7FFF store the first and drop the
    // second, which lies past the window.
    for (unsigned i = 0; i < count; i++) {
        unsigned char *target = byte_at(segment, offset + i);
        if (target)
            *target = bytes[i];
    }
    // Marked even when no byte had a place; that costs at most a needless redraw.
    picture_mark_dirty();
}

void pc98_memory_read(unsigned segment, unsigned offset, unsigned char *bytes,
                      unsigned count)
{
    pc98_model();
    for (unsigned i = 0; i < count; i++) {
        unsigned char *source = byte_at(segment, offset + i);
        bytes[i] = source ? *source : 0xFF;
    }
}
