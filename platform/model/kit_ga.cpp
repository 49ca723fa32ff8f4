/* The kit's GA-1024 operations on the board model. Each call is logged with
 * its arguments; put_image logs the hash of its whole buffer. Without a
 * board every call but the mode set (which answers -1) does nothing. */
#include "platform/kit.h"
#include "platform/kit_ga.h"

#include "platform/model/access_log.h"
#include "platform/model/ga_model.h"
#include "platform/model/pc98_model.h"
#include "platform/model/picture.h"

#include <string.h>

static int is_drawing_mode(int mode)
{
    return mode == KIT_GA_MODE_256 || mode == KIT_GA_MODE_RGB565;
}

// Bits of a value that reach a pixel: the low byte in the 256-colour mode, 16 bits in any other.
// kit_ga_boxfill tests is_drawing_mode first, so there the other mode is RGB565.
static unsigned pixel_mask(int mode)
{
    return mode == KIT_GA_MODE_256 ? 0xFFu : 0xFFFFu;
}

/* The driver keeps its working state in the memory at E000:0000, which is
 * why the display code saves that memory before the probe. */
static void driver_uses_e000(int mode)
{
    // Mode 2 fills the work area with 0xA2 and mode 15 with 0xAF, so a memory dump shows which
    // mode was set last.
    memset(pc98_model()->e000, 0xA0 | (mode & 0x0F), GA_E000_WORK_BYTES);
}

int kit_ga_set_mode(int mode)
{
    long arguments[1] = {mode};
    access_log_kit("ga_set_mode", 1, arguments);
    struct ga_model_state *ga = ga_model();
    if (!ga_model_present() || !is_drawing_mode(mode))
        return -1;
    // Only the first successful mode set records the state before it. Setting mode 2 and then 15
    // still lets kit_ga_end go back to what was there before mode 2.
    if (!ga->recorded) {
        ga->recorded = 1;
        ga->recorded_mode = ga->mode;
        ga->recorded_output = ga->output_on;
    }
    ga->mode = mode;
    driver_uses_e000(mode);
    picture_mark_dirty();
    return 0;
}

void kit_ga_engine_reset(void)
{
    access_log_kit("ga_engine_reset", 0, 0);
    struct ga_model_state *ga = ga_model();
    if (!ga_model_present())
        return;
    // Only the pixels are cleared; the mode, the output switch and the colour table stay as they
    // were.
    memset(ga->pixels, 0, sizeof ga->pixels);
    ga->engine_resets++;
    picture_mark_dirty();
}

void kit_ga_display(int on)
{
    long arguments[1] = {on};
    access_log_kit("ga_display", 1, arguments);
    if (!ga_model_present())
        return;
    ga_model()->output_on = on != 0;
    picture_mark_dirty();
}

void kit_ga_set_palette(int red, int green, int blue, int index)
{
    long arguments[4] = {red, green, blue, index};
    access_log_kit("ga_set_palette", 4, arguments);
    struct ga_model_state *ga = ga_model();
    // Only RGB565 refuses entries. They can be loaded before a drawing mode is set, and
    // kit_ga_set_mode leaves the table alone.
    if (!ga_model_present() || ga->mode == KIT_GA_MODE_RGB565 || index < 0 ||
        index > 255)
        return;
    ga->table[index][0] = (unsigned char)red;
    ga->table[index][1] = (unsigned char)green;
    ga->table[index][2] = (unsigned char)blue;
    picture_mark_dirty();
}

void kit_ga_boxfill(int x1, int y1, int x2, int y2, unsigned value)
{
    long arguments[5] = {x1, y1, x2, y2, (long)value};
    access_log_kit("ga_boxfill", 5, arguments);
    struct ga_model_state *ga = ga_model();
    if (!ga_model_present() || !is_drawing_mode(ga->mode))
        return;
    // The clip works on the parameters in place. The log already holds the corners as the caller
    // gave them.
    if (!kit_ga_clip(&x1, &x2, GA_WIDTH) || !kit_ga_clip(&y1, &y2, GA_HEIGHT))
        return;
    // In the 256-colour mode 0x1234 is stored as 0x34.
    unsigned short pixel = (unsigned short)(value & pixel_mask(ga->mode));
    // Both corners belong to the box: x1 = x2 = 5 fills one column.
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            ga->pixels[y][x] = pixel;
    picture_mark_dirty();
}

static unsigned short buffer_pixel(const unsigned char *buffer, long index,
                                   int mode)
{
    if (mode == KIT_GA_MODE_256)
        return buffer[index];
    // The low byte comes first: bytes 0x00, 0xF8 make 0xF800, full red in RGB565.
    return (unsigned short)(buffer[2 * index] | buffer[2 * index + 1] << 8);
}

void kit_ga_put_image(int x1, int y1, int x2, int y2, int transfer,
                      const void *buffer)
{
    struct ga_model_state *ga = ga_model();
    // Corners are inclusive and not clipped: x1 = 10, x2 = 19 is 10 wide. Reversed corners give
    // zero or less, which makes the size 0 and draws nothing.
    long width = (long)x2 - x1 + 1, height = (long)y2 - y1 + 1;
    int bytes_per_pixel = ga->mode == KIT_GA_MODE_RGB565 ? 2 : 1;
    unsigned long size = width > 0 && height > 0
                             ? (unsigned long)(width * height * bytes_per_pixel)
                             : 0;
    // While the log keeps entries the hash comes before the checks for a board and a mode. The
    // buffer must therefore hold the whole rectangle, including the parts off the screen, even
    // when nothing will be drawn.
    long arguments[6] = {x1, y1, x2, y2, transfer,
                         access_log_keeps() ? (long)access_hash(buffer, size) : 0};
    access_log_kit("ga_put_image", 6, arguments);
    if (!ga_model_present() || !is_drawing_mode(ga->mode) || size == 0)
        return;
    const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
    for (long row = 0; row < height; row++) {
        // Pixels off the screen are skipped one by one instead of clipping the corners, because
        // the buffer index counts from the unclipped corner. With x1 = -2, columns 0 and 1 are
        // dropped and column 2 lands at x = 0.
        long y = y1 + row;
        if (y < 0 || y >= GA_HEIGHT)
            continue;
        for (long column = 0; column < width; column++) {
            long x = x1 + column;
            if (x >= 0 && x < GA_WIDTH)
                ga->pixels[y][x] = buffer_pixel(bytes, row * width + column, ga->mode);
        }
    }
    picture_mark_dirty();
}

void kit_ga_end(int restore)
{
    long arguments[1] = {restore};
    access_log_kit("ga_end", 1, arguments);
    struct ga_model_state *ga = ga_model();
    if (!ga_model_present())
        return;
    ga->ended = 1;
    // Without an earlier successful mode set there is no record to go back to. The pixels and the
    // colour table are not restored.
    if (restore && ga->recorded) {
        ga->mode = ga->recorded_mode;
        ga->output_on = ga->recorded_output;
    }
    picture_mark_dirty();
}
