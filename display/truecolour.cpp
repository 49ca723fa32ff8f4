/* True-colour rows. On the PC-9821 each row is quantised to the 6x6x6
 * colour cube with an error diffusion to the right whose share is chosen
 * at random per pixel, which breaks up the bands a fixed share would draw.
 * On the board each pixel becomes an RGB565 word.
 *
 * The diffusion runs on tables made once: what a channel's value (its own
 * plus the share its left neighbour left) quantises to, and the share of
 * each error for each random choice. A 386 divides by 51 in some forty
 * cycles; a look-up takes one instruction, and the numbers are the same. */
#include "display/truecolour.h"

#include "display/palette.h"
#include "display/screen.h"
#include "display/vram_rows.h"
#include "driver/run_state.h"
#include "platform/kit.h"

enum {
    CUBE_TOP_LEVEL = CUBE_LEVELS - 1,
    ROW_PIXELS = ROW_MAX_PIXELS_16BIT,
    /* The largest error a channel leaves below the top level, and the
     * largest share of it that goes right (three quarters, cut to
     * quarters). At the top level the error is what the share added, so
     * no error or share is ever larger, and no value above 255 + that. */
    ERROR_MAX = CUBE_STEP - 1,
    SHARE_MAX = 3 * (ERROR_MAX >> 2),
    VALUES = 256 + SHARE_MAX,
    ERRORS = 64
};
static_assert(SHARE_MAX <= ERROR_MAX && ERROR_MAX < ERRORS, "errors index the share table");

/* Fixed buffers, one row each. */
static unsigned char cube_row[ROW_PIXELS];
static unsigned char word_row[ROW_PIXELS * 2];

/* By a channel's value v, 0 to VALUES - 1: its level times its weight in
 * the cube index (36 for blue, 6 for green, 1 for red) in the low byte,
 * the error the level leaves in the high byte. The level always rounds
 * down and stops at the top one. */
static unsigned short quantised_blue[VALUES], quantised_green[VALUES], quantised_red[VALUES];

/* The share of an error that goes right, at [choice][error]: the random
 * number's bits 8-9 choose a half (0 and 1), three quarters of the error
 * cut to quarters (2) or a quarter (3). */
static unsigned char error_share[4][ERRORS];

/* What the 16-bit colour words' channels stand for (the table they were
 * made from): blue by the high byte, red by the low byte, green by its
 * five bits. */
static const unsigned char *words_channel = 0;
static unsigned char blue_of_high[256], red_of_low[256], green_of_bits[32];

static int tables_made = 0;

static void make_tables(void)
{
    for (int v = 0; v < VALUES; v++) {
        int level = v / CUBE_STEP > CUBE_TOP_LEVEL ? CUBE_TOP_LEVEL : v / CUBE_STEP;
        unsigned error = (unsigned)(v - CUBE_STEP * level) << 8;
        quantised_blue[v] = (unsigned short)(error | (unsigned)(36 * level));
        quantised_green[v] = (unsigned short)(error | (unsigned)(6 * level));
        quantised_red[v] = (unsigned short)(error | (unsigned)level);
    }
    for (int e = 0; e < ERRORS; e++) {
        error_share[0][e] = error_share[1][e] = (unsigned char)(e >> 1);
        error_share[2][e] = (unsigned char)(3 * (e >> 2));
        error_share[3][e] = (unsigned char)(e >> 2);
    }
    tables_made = 1;
}

static void take_words_channel(const unsigned char channel_8bit[32])
{
    if (channel_8bit == words_channel)
        return;
    for (int b = 0; b < 256; b++) {
        blue_of_high[b] = channel_8bit[(b >> 2) & 31];
        red_of_low[b] = channel_8bit[b & 31];
    }
    for (int c = 0; c < 32; c++)
        green_of_bits[c] = channel_8bit[c];
    words_channel = channel_8bit;
}

static int clamped_width(int width)
{
    return width > ROW_PIXELS ? ROW_PIXELS : width;
}

/* The share row of a pixel's random draw: its bits 8-9 are bits 24-25 of
 * the generator's state. */
static const unsigned char *share_of(uint32_t state)
{
    return error_share[(kit_random_number(state) >> 8) & 3];
}

/* Each channel's error share goes only to the next pixel to the right, so
 * it is carried in a variable from one pixel to the next: the value
 * quantised is the pixel's own plus the share its left neighbour left.
 * One number is drawn for each pixel. The three entries' low bytes add up
 * to the cube index (36 blue + 6 green + red), their high bytes are the
 * errors. The loops count down to 0 and test at their end: their own cost
 * is one decrement and one jump a pixel. */
void diffuse_row(const unsigned char *pixels, unsigned char *out, int width)
{
    if (!tables_made)
        make_tables();
    width = clamped_width(width);
    if (width <= 0)
        return;
    unsigned blue = 0, green = 0, red = 0;
    uint32_t state = kit_random_take();
    unsigned left = (unsigned)width;
    do {
        unsigned qb = quantised_blue[pixels[0] + blue];
        unsigned qg = quantised_green[pixels[1] + green];
        unsigned qr = quantised_red[pixels[2] + red];
        *out++ = (unsigned char)(qb + qg + qr);
        state = kit_random_next(state);
        const unsigned char *share = share_of(state);
        blue = share[qb >> 8];
        green = share[qg >> 8];
        red = share[qr >> 8];
        pixels += 3;
    } while (--left);
    kit_random_put(state);
}

void diffuse_colour_word_row(const unsigned char *words, unsigned char *out, int width,
                             const unsigned char channel_8bit[32])
{
    if (!tables_made)
        make_tables();
    take_words_channel(channel_8bit);
    width = clamped_width(width);
    if (width <= 0)
        return;
    unsigned blue = 0, green = 0, red = 0;
    uint32_t state = kit_random_take();
    unsigned left = (unsigned)width;
    do {
        unsigned low = words[0], high = words[1];
        unsigned qb = quantised_blue[blue_of_high[high] + blue];
        unsigned qg = quantised_green[green_of_bits[(low >> 5 | high << 3) & 31] + green];
        unsigned qr = quantised_red[red_of_low[low] + red];
        *out++ = (unsigned char)(qb + qg + qr);
        state = kit_random_next(state);
        const unsigned char *share = share_of(state);
        blue = share[qb >> 8];
        green = share[qg >> 8];
        red = share[qr >> 8];
        words += 2;
    } while (--left);
    kit_random_put(state);
}

/* Rows whose pixels bytes_per_pixel apart are diffused by diffuse, each
 * only as far as the screen takes it: the numbers of the pixels it does
 * not take (the whole row, below row 463; past column 639) are drawn all
 * the same, in one step. */
typedef void (*diffuse_operation)(const unsigned char *row, int width);

static void draw_cube_rows(int x, int y, int width, int count, const unsigned char *pixels,
                           int bytes_per_pixel, diffuse_operation diffuse)
{
    int quantised = clamped_width(width);
    if (quantised <= 0)
        return;
    for (int i = 0; i < count; i++) {
        int shown = vram_row_width(x, y + i, quantised);
        if (shown > 0)
            diffuse(pixels + (long)bytes_per_pixel * width * i, shown);
        kit_random_skip((unsigned long)(quantised - shown));
        vram_put_row(x, y + i, shown, cube_row);
    }
}

static void diffuse_bgr_into_cube_row(const unsigned char *row, int width)
{
    diffuse_row(row, cube_row, width);
}

static void diffuse_words_into_cube_row(const unsigned char *row, int width)
{
    diffuse_colour_word_row(row, cube_row, width, words_channel);
}

static unsigned rgb565(unsigned blue, unsigned green, unsigned red)
{
    return ((red & 0xF8u) << 8) | ((green & 0xFCu) << 3) | (blue >> 3);
}

static void put_le16(unsigned char *at, unsigned value)
{
    at[0] = (unsigned char)(value & 0xFF); /* little-endian, as the board */
    at[1] = (unsigned char)(value >> 8);
}

/* One row's first shown pixels as RGB565 words in word_row, from its blue,
 * green, red bytes or from its colour words. */
typedef void (*pack_operation)(const unsigned char *row, int shown);

static void pack_bgr_row(const unsigned char *row, int shown)
{
    for (int j = 0; j < shown; j++)
        put_le16(word_row + 2 * j, rgb565(row[3 * j], row[3 * j + 1], row[3 * j + 2]));
}

static void pack_word_row(const unsigned char *row, int shown)
{
    for (int j = 0; j < shown; j++) {
        unsigned low = row[2 * j], high = row[2 * j + 1];
        put_le16(word_row + 2 * j, rgb565(blue_of_high[high],
                                          green_of_bits[(low >> 5 | high << 3) & 31],
                                          red_of_low[low]));
    }
}

static void put_hicolour_rows(int x, int y, int width, int count, const unsigned char *pixels,
                              int bytes_per_pixel, pack_operation pack)
{
    int shown = clamped_width(width);
    if (shown <= 0)
        return;
    for (int i = 0; i < count; i++) {
        pack(pixels + (long)bytes_per_pixel * width * i, shown);
        kit_ga_put_image(x, y + i, x + shown - 1, y + i, GA_TRANSFER,
                         word_row);
    }
}

void draw_hicolour_rows(int x, int y, int width, int count,
                        const unsigned char *pixels)
{
    put_hicolour_rows(x, y, width, count, pixels, 3, pack_bgr_row);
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

/* The colour-mode switch and the centring, common to both row forms:
 * where the first row goes on the screen. */
static void place_rows(int *x, int *y, int width, int image_height)
{
    if (colour_mode == COLOUR_MODE_PALETTE)
        enter_true_colour_mode();
    if (centre_image) {
        *x += image_left(width);
        *y += image_top(image_height);
    }
}

void draw_truecolour_rows(int x, int y, int width, int count,
                          const unsigned char *pixels, int image_height)
{
    place_rows(&x, &y, width, image_height);
    if (display_kind == DISPLAY_PC9821)
        draw_cube_rows(x, y, width, count, pixels, 3, diffuse_bgr_into_cube_row);
    else if (display_kind == DISPLAY_GA1024)
        draw_hicolour_rows(x, y, width, count, pixels);
}

void draw_colour_word_rows(int x, int y, int width, int count, const unsigned char *words,
                           int image_height, const unsigned char channel_8bit[32])
{
    take_words_channel(channel_8bit);
    place_rows(&x, &y, width, image_height);
    if (display_kind == DISPLAY_PC9821)
        draw_cube_rows(x, y, width, count, words, 2, diffuse_words_into_cube_row);
    else if (display_kind == DISPLAY_GA1024)
        put_hicolour_rows(x, y, width, count, words, 2, pack_word_row);
}
