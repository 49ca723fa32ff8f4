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

#include <stdint.h>

static unsigned char packed_row[ROW_MAX_BYTES];
/* Bytes, seen as double words where the DOS program unpacks 4-bit rows. */
static uint32_t pixel_words[ROW_MAX_PIXELS_4BIT / 4];
static unsigned char *const pixel_row = (unsigned char *)pixel_words;
static_assert(sizeof pixel_words >= 3 * (2 * ROW_MAX_PIXELS_16BIT / 3),
              "a 24-bit row's blue, green, red fit in pixel_row");

/* Each draws rows of the image from row first on and gives how many:
 * palette rows as many at a time as the buffers hold (one read, and one
 * copy into the screen, for all of them), 16-bit and 24-bit rows one at
 * a time. */
typedef long (*draw_operation)(FILE *, int, long, long);

/* Rows of row_size bytes that room holds, at most left and at least one
 * (the buffers hold the widest row). */
static long rows_in(unsigned room, unsigned row_size, long left)
{
    long rows = row_size > 0 ? (long)(room / row_size) : left;
    if (rows > left)
        rows = left;
    return rows > 0 ? rows : 1;
}

/* count bytes of packed_row, two pixels a byte, the left one in the low
 * half, into pixel_row. The host's compilers unpack many bytes at a time
 * with vector instructions (the two buffers, named, cannot overlap); the
 * DOS program's 386 has none, and makes the four pixels of two bytes with
 * two look-ups and one 32-bit store (4-bit rows have an even number of
 * bytes): half the instructions of a byte at a time. */
#ifdef GRELVO_DOS
static uint32_t pixels_of_first[256], pixels_of_second[256];

static void unpack_4bit(unsigned count)
{
    if (pixels_of_second[255] == 0) /* made at the first row */
        for (unsigned b = 0; b < 256; b++) {
            pixels_of_first[b] = (b & 0x0F) | (b >> 4) << 8; /* the x86 order of bytes */
            pixels_of_second[b] = pixels_of_first[b] << 16;
        }
    const unsigned char *bytes = packed_row;
    uint32_t *four = pixel_words;
    for (unsigned pairs = count / 2; pairs > 0; pairs--, bytes += 2)
        *four++ = pixels_of_first[bytes[0]] | pixels_of_second[bytes[1]];
}
#else
static void unpack_4bit(unsigned count)
{
    unsigned char *pixels = (unsigned char *)pixel_words;
    for (unsigned i = 0; i < count; i++) {
        pixels[2 * i] = packed_row[i] & 0x0F;
        pixels[2 * i + 1] = packed_row[i] >> 4;
    }
}
#endif

static long draw_4bit_rows(FILE *input, int width, long height, long first)
{
    unsigned bytes = (unsigned)width / 2;
    long rows = rows_in(sizeof packed_row, bytes, height - first);
    unsigned count = (unsigned)rows * bytes;
    pixel_rows_read(input, packed_row, count, first, bytes);
    unpack_4bit(count);
    draw_palette_rows(image_left(width), palette_image_top(height) + (int)first, width,
                      (int)rows, pixel_row);
    return rows;
}

static long draw_8bit_rows(FILE *input, int width, long height, long first)
{
    long rows = rows_in(sizeof pixel_words, (unsigned)width, height - first);
    pixel_rows_read(input, pixel_row, (unsigned)rows * (unsigned)width, first, (unsigned)width);
    draw_palette_rows(image_left(width), palette_image_top(height) + (int)first, width,
                      (int)rows, pixel_row);
    return rows;
}

static long draw_16bit_row(FILE *input, int width, long height, long r)
{
    cache_fread_zeroed(packed_row, 2u * (unsigned)width, input);
    draw_colour_word_rows(0, (int)r, width, 1, packed_row, (int)height, tim_channel_8bit);
    return 1;
}

/* A 24-bit row is red, green, blue a pixel: it goes to the screen as a
 * 16-bit image's row does, through the same true-colour path, its blue,
 * green, red made in pixel_row's room (682 pixels at most). */
static long draw_24bit_row(FILE *input, int width, long height, long r)
{
    cache_fread_zeroed(packed_row, pixel_rows_24bit_row_bytes, input);
    rgb_row_to_bgr(packed_row, pixel_row, width);
    draw_truecolour_rows(0, (int)r, width, 1, pixel_row, (int)height);
    return 1;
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
    for (long r = 0; r < height;)
        r += draw(input, width, height, r);
    save_now_or_on_s(input, start, width, height, save);
}

void show_4bit(FILE *input, int width, long height)
{
    show_image(input, width, height, draw_4bit_rows, save_4bit);
}

void show_8bit(FILE *input, int width, long height)
{
    show_image(input, width, height, draw_8bit_rows, save_8bit);
}

void show_16bit(FILE *input, int width, long height)
{
    show_image(input, width, height, draw_16bit_row, save_16bit);
}

void show_24bit(FILE *input, int width, long height)
{
    show_image(input, width, height, draw_24bit_row, save_24bit);
}
