#include "image/show_save.h"

#include "cache/input_cache.h"
#include "display/display_setup.h"
#include "display/drawing.h"
#include "display/screen.h"
#include "display/truecolour.h"
#include "driver/prompt.h"
#include "driver/run_state.h"
#include "image/bmp_writer.h"
#include "image/pixel_rows.h"
#include "image/tim_colour.h"

static unsigned char packed_row[ROW_MAX_BYTES];
static unsigned char pixel_row[ROW_MAX_PIXELS_4BIT];
static unsigned char bgr_row[ROW_MAX_PIXELS_16BIT * 3];

typedef void (*draw_operation)(FILE *, int, long, long);

static void draw_4bit_row(FILE *input, int width, long height, long r)
{
    unsigned bytes = (unsigned)width / 2;
    pixel_rows_read(input, packed_row, bytes, r, bytes);
    for (unsigned i = 0; i < bytes; i++) {
        pixel_row[2 * i] = packed_row[i] & 0x0F;
        pixel_row[2 * i + 1] = packed_row[i] >> 4;
    }
    draw_palette_rows(image_left(width), palette_image_top(height) + (int)r,
                      width, 1, pixel_row);
}

static void draw_8bit_row(FILE *input, int width, long height, long r)
{
    pixel_rows_read(input, pixel_row, (unsigned)width, r, (unsigned)width);
    draw_palette_rows(image_left(width), palette_image_top(height) + (int)r,
                      width, 1, pixel_row);
}

static void draw_16bit_row(FILE *input, int width, long height, long r)
{
    cache_fread_zeroed(packed_row, 2u * (unsigned)width, input);
    tim_row_to_bgr(packed_row, bgr_row, width);
    draw_truecolour_rows(0, (int)r, width, 1, bgr_row, (int)height);
}

/* A 24-bit row is red, green, blue a pixel: it goes to the screen as a
 * 16-bit image's row does, through the same true-colour path. */
static void draw_24bit_row(FILE *input, int width, long height, long r)
{
    cache_fread_zeroed(packed_row, pixel_rows_24bit_row_bytes, input);
    rgb_row_to_bgr(packed_row, bgr_row, width);
    draw_truecolour_rows(0, (int)r, width, 1, bgr_row, (int)height);
}

void save_now_or_on_s(FILE *input, dos_offset pixels, int width, long height,
                      save_operation save)
{
    if (save_mode == 1) {
        if (DOS_UNIX_COMMAND_LINE && scan_list)
            return; /* a list: counted, not saved */
        cache_fseek(input, pixels, SEEK_SET);
        save(input, width, height);
    } else if (key_prompt() == 1) {
        cache_fseek(input, pixels, SEEK_SET);
        /* The save ends with a look for ESC, which must not wait. */
        key_wait = 0;
        save(input, width, height);
        key_wait = 1;
    }
}

/* Nothing is shown in a converter run: the image is saved at once, from
 * where the stream stands, so the run asks the file for no tell or seek. */
static void show_image(FILE *input, int width, long height, draw_operation draw,
                       save_operation save)
{
    if (save_mode == 1) {
        if (!(DOS_UNIX_COMMAND_LINE && scan_list))
            save(input, width, height);
        return;
    }
    dos_offset start = cache_ftell(input);
    prepare_area(width, (int)height);
    ga_output_enable(1);
    for (long r = 0; r < height; r++)
        draw(input, width, height, r);
    save_now_or_on_s(input, start, width, height, save);
}

void show_4bit(FILE *input, int width, long height)
{
    show_image(input, width, height, draw_4bit_row, save_4bit);
}

void show_8bit(FILE *input, int width, long height)
{
    show_image(input, width, height, draw_8bit_row, save_8bit);
}

void show_16bit(FILE *input, int width, long height)
{
    show_image(input, width, height, draw_16bit_row, save_16bit);
}

void show_24bit(FILE *input, int width, long height)
{
    show_image(input, width, height, draw_24bit_row, save_24bit);
}
