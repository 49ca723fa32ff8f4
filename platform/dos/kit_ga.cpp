/* The GA-1024 board through its resident driver.
 *
 * The calling convention this kit expects of the driver (it cannot be
 * tried without the board, so it is kept as small as the operations):
 *
 * - Discovery: the driver owns one interrupt vector; the handler that the
 *   vector points at begins with a two-byte short jump over the eight
 *   bytes "$GA-1024". The kit looks through all 256 vectors once, at its
 *   first call, and takes the first that matches.
 * - Calls: INT vector with the function in AH; results in AX, FFFFh for
 *   "refused". Rectangles are passed in a parameter block at DS:SI of
 *   16-bit words; corners are inclusive and already clipped to 1024x768
 *   by the kit, so the driver never sees a pixel outside its memory.
 *     AH=00h  set mode AL (2: 640x480, a byte a pixel through the colour
 *             table; 15: 640x480, an RGB565 word a pixel)   -> AX 0 or FFFFh
 *     AH=01h  report the state                 -> AL mode, AH output (0/1)
 *     AH=02h  engine reset: all board memory to 0
 *     AH=03h  output AL: 0 off, 1 on
 *     AH=04h  colour-table entry BL: CH red, CL green, DL blue (0-255)
 *     AH=05h  box fill: block x1, y1, x2, y2, value
 *     AH=06h  put image: block x1, y1, x2, y2, transfer, buffer offset,
 *             buffer segment; the buffer holds the rectangle row after
 *             row, a byte (mode 2) or a little-endian word (mode 15) a
 *             pixel.
 * - State: the first successful mode set makes the kit record the mode
 *   and output state of function 01h; kit_ga_end(1) sets them back. */
#include "platform/kit.h"
#include "platform/kit_ga.h"

#include <string.h>

#include "platform/dos/dos_regs.h"

enum {
    GA_REFUSED = 0xFFFF,
    SIGNATURE_OFFSET = 2
};

static int driver_vector = -2;  /* -2 not looked for; -1 none */
static int current_mode = -1;
static int state_recorded;
static unsigned recorded_mode, recorded_output;

static int find_driver(void)
{
    if (driver_vector != -2)
        return driver_vector;
    driver_vector = -1;
    for (int v = 0; v < 256 && driver_vector < 0; v++) {
        unsigned offset = far_read_word(0, 4 * v);
        unsigned segment = far_read_word(0, 4 * v + 2);
        if (segment == 0 && offset == 0)
            continue;
        char name[8];
        far_read(segment, (offset + SIGNATURE_OFFSET) & 0xFFFF, name, sizeof name);
        if (memcmp(name, "$GA-1024", 8) == 0)
            driver_vector = v;
    }
    return driver_vector;
}

/* Calls function with r; the driver's AX. */
static unsigned ga_call(unsigned char function, struct dos_regs *r)
{
    r->ax = (unsigned short)((function << 8) | (r->ax & 0xFF));
    dos_interrupt(driver_vector, r);
    return r->ax;
}

static unsigned ga_simple(unsigned char function, unsigned char al)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = al;
    return ga_call(function, &r);
}

static unsigned ga_block(unsigned char function, const unsigned short *block)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.si = near_offset(block);
    return ga_call(function, &r);
}

int kit_ga_set_mode(int mode)
{
    if (find_driver() < 0 || (mode != KIT_GA_MODE_256 && mode != KIT_GA_MODE_RGB565))
        return -1;
    if (!state_recorded) {
        unsigned state = ga_simple(0x01, 0);
        recorded_mode = state & 0xFF;
        recorded_output = (state >> 8) & 0xFF;
    }
    if (ga_simple(0x00, (unsigned char)mode) == GA_REFUSED)
        return -1;
    state_recorded = 1;
    current_mode = mode;
    return 0;
}

void kit_ga_engine_reset(void)
{
    if (find_driver() >= 0)
        ga_simple(0x02, 0);
}

void kit_ga_display(int on)
{
    if (find_driver() >= 0)
        ga_simple(0x03, on ? 1 : 0);
}

void kit_ga_set_palette(int red, int green, int blue, int index)
{
    if (find_driver() < 0 || index < 0 || index > 255)
        return;
    struct dos_regs r;
    dos_regs_clear(&r);
    r.bx = (unsigned short)index;
    r.cx = (unsigned short)(((red & 0xFF) << 8) | (green & 0xFF));
    r.dx = (unsigned short)(blue & 0xFF);
    ga_call(0x04, &r);
}

void kit_ga_boxfill(int x1, int y1, int x2, int y2, unsigned value)
{
    if (find_driver() < 0 || !kit_ga_clip(&x1, &x2, KIT_GA_WIDTH) ||
        !kit_ga_clip(&y1, &y2, KIT_GA_HEIGHT))
        return;
    unsigned short block[5] = {(unsigned short)x1, (unsigned short)y1,
                               (unsigned short)x2, (unsigned short)y2,
                               (unsigned short)value};
    ga_block(0x05, block);
}

/* A clipped rectangle whose rows are not whole rows of the buffer goes
 * out a row at a time. */
void kit_ga_put_image(int x1, int y1, int x2, int y2, int transfer,
                      const void *buffer)
{
    if (find_driver() < 0 || x2 < x1 || y2 < y1)
        return;
    long bytes_per_pixel = current_mode == KIT_GA_MODE_RGB565 ? 2 : 1;
    long stride = (long)(x2 - x1 + 1) * bytes_per_pixel;
    int cx1 = x1, cx2 = x2, cy1 = y1, cy2 = y2;
    if (!kit_ga_clip(&cx1, &cx2, KIT_GA_WIDTH) || !kit_ga_clip(&cy1, &cy2, KIT_GA_HEIGHT))
        return;
    const unsigned char *first = static_cast<const unsigned char *>(buffer) +
                                 (long)(cy1 - y1) * stride +
                                 (long)(cx1 - x1) * bytes_per_pixel;
    int whole_rows = cx1 == x1 && cx2 == x2;
    for (int y = cy1; y <= cy2; y++) {
        int last = whole_rows ? cy2 : y;
        unsigned short block[7] = {(unsigned short)cx1, (unsigned short)y,
                                   (unsigned short)cx2, (unsigned short)last,
                                   (unsigned short)transfer,
                                   near_offset(first + (long)(y - cy1) * stride),
                                   (unsigned short)dos_segment()};
        ga_block(0x06, block);
        y = last;
    }
}

void kit_ga_end(int restore)
{
    if (find_driver() < 0 || !restore || !state_recorded)
        return;
    ga_simple(0x00, (unsigned char)recorded_mode);
    ga_simple(0x03, (unsigned char)recorded_output);
    current_mode = (int)recorded_mode;
}
