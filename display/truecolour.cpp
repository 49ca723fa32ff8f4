/* True-colour rows. On the PC-9821 each row is quantised to the 6x6x6
 * colour cube with an error diffusion to the right whose share is chosen
 * at random per pixel, which breaks up the bands a fixed share would draw.
 * On the board each pixel becomes an RGB565 word. */
#include "display/truecolour.h"

#include "display/palette.h"
#include "display/screen.h"
#include "display/vram_rows.h"
#include "driver/run_state.h"
#include "platform/kit.h"

enum { CUBE_TOP_LEVEL = CUBE_LEVELS - 1, ROW_PIXELS = ROW_MAX_PIXELS_16BIT };

/* Fixed buffers, one row each. */
static unsigned char cube_row[ROW_PIXELS];
static unsigned char word_row[ROW_PIXELS * 2];

static int clamped_width(int width)
{
    return width > ROW_PIXELS ? ROW_PIXELS : width;
}

/* Level of v and the error it leaves; always rounds down. */
static int quantise(unsigned short *v)
{
    int level = *v / CUBE_STEP;
    if (level > CUBE_TOP_LEVEL)
        level = CUBE_TOP_LEVEL;
    *v = (unsigned short)(*v - CUBE_STEP * level);
    return level;
}

/* The share of the error that goes right, by the random choice (bits 8-9):
 * 0x000 and 0x100 a half, 0x200 three quarters (of the error cut to
 * quarters), 0x300 a quarter. A table rather than a switch: the choice is
 * random, so a branch on it would be mispredicted every other pixel. */
static const unsigned char share_shift[4] = {1, 1, 2, 2};
static const unsigned char share_times[4] = {1, 1, 3, 1};

static unsigned short error_share(unsigned short error, int choice)
{
    int i = (choice >> 8) & 3;
    return (unsigned short)((error >> share_shift[i]) * share_times[i]);
}

/* Each channel's error share goes only to the next pixel to the right, so
 * it is carried in a variable from one pixel to the next rather than
 * through a work row: the value quantised is the pixel's own plus the share
 * its left neighbour left, in 16-bit arithmetic. */
void diffuse_row(const unsigned char *pixels, unsigned char *out, int width)
{
    width = clamped_width(width);
    unsigned short carry[3] = {0, 0, 0};
    for (int j = 0; j < width; j++) {
        unsigned short value[3];
        for (int c = 0; c < 3; c++)
            value[c] = (unsigned short)(pixels[3 * j + c] + carry[c]);
        int blue = quantise(&value[0]);
        int green = quantise(&value[1]);
        int red = quantise(&value[2]);
        out[j] = (unsigned char)(36 * blue + 6 * green + red);
        int choice = kit_random() & 0x300;
        for (int c = 0; c < 3; c++)
            carry[c] = error_share(value[c], choice);
    }
}

static void draw_cube_rows(int x, int y, int width, int count,
                           const unsigned char *pixels)
{
    int shown = clamped_width(width);
    for (int i = 0; i < count; i++) {
        diffuse_row(pixels + 3L * width * i, cube_row, shown);
        vram_put_row(x, y + i, shown, cube_row);
    }
}

static void pack_rgb565(const unsigned char *pixel, unsigned char *word)
{
    unsigned blue = pixel[0], green = pixel[1], red = pixel[2];
    unsigned value = ((red & 0xF8u) << 8) | ((green & 0xFCu) << 3) | (blue >> 3);
    word[0] = (unsigned char)(value & 0xFF); /* little-endian, as the board */
    word[1] = (unsigned char)(value >> 8);
}

void draw_hicolour_rows(int x, int y, int width, int count,
                        const unsigned char *pixels)
{
    int shown = clamped_width(width);
    if (shown <= 0)
        return;
    for (int i = 0; i < count; i++) {
        const unsigned char *row = pixels + 3L * width * i;
        for (int j = 0; j < shown; j++)
            pack_rgb565(row + 3 * j, word_row + 2 * j);
        kit_ga_put_image(x, y + i, x + shown - 1, y + i, GA_TRANSFER,
                         word_row);
    }
}

static void enter_true_colour_mode(void)
{
    colour_mode = COLOUR_MODE_TRUE;
    if (display_kind == DISPLAY_PC9821) {
        cube_palette_load();
    } else if (display_kind == DISPLAY_GA1024) {
        kit_ga_set_mode(KIT_GA_MODE_RGB565);
        kit_ga_engine_reset();
    }
}

void draw_truecolour_rows(int x, int y, int width, int count,
                          const unsigned char *pixels, int image_height)
{
    if (colour_mode == COLOUR_MODE_PALETTE)
        enter_true_colour_mode();
    int dx = 0, dy = 0;
    if (centre_image) {
        dx = image_left(width);
        dy = image_top(image_height);
    }
    if (display_kind == DISPLAY_PC9821)
        draw_cube_rows(x + dx, y + dy, width, count, pixels);
    else if (display_kind == DISPLAY_GA1024)
        draw_hicolour_rows(x + dx, y + dy, width, count, pixels);
}
