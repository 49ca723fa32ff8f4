#include "display/truecolour.h"

#include "display_fixture.h"
#include "image/tim_colour.h"
#include "platform/kit.h"

#include <stdint.h>

/* The diffusion as it reads: a division by 51 for the level, the share
 * by the random choice computed, kit_random drawn for each pixel. The
 * table-driven rows must give its indices and leave the generator where
 * it leaves it. */
static void diffuse_by_division(const unsigned char *pixels, unsigned char *out, int width)
{
    unsigned short carry[3] = {0, 0, 0};
    for (int j = 0; j < width; j++) {
        int level[3];
        unsigned short error[3];
        for (int c = 0; c < 3; c++) {
            unsigned short v = (unsigned short)(pixels[3 * j + c] + carry[c]);
            level[c] = v / 51 > 5 ? 5 : v / 51;
            error[c] = (unsigned short)(v - 51 * level[c]);
        }
        out[j] = (unsigned char)(36 * level[0] + 6 * level[1] + level[2]);
        int choice = kit_random() & 0x300;
        for (int c = 0; c < 3; c++)
            carry[c] = (unsigned short)(choice == 0x200   ? 3 * (error[c] >> 2)
                                        : choice == 0x300 ? error[c] >> 2
                                                          : error[c] >> 1);
    }
}

static uint32_t mix(uint32_t *x)
{
    *x = *x * 1103515245u + 12345u;
    return *x >> 16;
}

/* Rows of every kind of value: random ones, runs of 255 (whose errors
 * pile up above the top level), values around each level's edges. */
static std::vector<unsigned char> test_row(int kind, int width, uint32_t seed)
{
    static const unsigned char edges[] = {0, 1, 50, 51, 52, 101, 102, 152, 153, 203, 204, 254, 255};
    std::vector<unsigned char> row(3 * (size_t)width);
    for (size_t i = 0; i < row.size(); i++)
        row[i] = kind == 0   ? (unsigned char)mix(&seed)
                 : kind == 1 ? (unsigned char)(mix(&seed) % 4 ? 255 : 254)
                             : edges[mix(&seed) % sizeof edges];
    return row;
}

TEST(DiffuseRow, TablesGiveTheNumbersOfTheDivisions)
{
    kit_random_reset();
    for (int n = 0; n < 60; n++) {
        int width = n == 0 ? 1024 : 1 + (int)(n * 97 % 1024);
        std::vector<unsigned char> row = test_row(n % 3, width, (uint32_t)n);
        std::vector<unsigned char> want(width), got(width);
        uint32_t before = kit_random_take();
        diffuse_by_division(row.data(), want.data(), width);
        uint32_t after = kit_random_take();
        kit_random_put(before);
        diffuse_row(row.data(), got.data(), width);
        ASSERT_EQ(got, want) << "row " << n << ", " << width << " pixels";
        ASSERT_EQ(kit_random_take(), after) << "row " << n;
    }
}

TEST(DiffuseColourWordRow, SameAsTheRowsOfBytesForEveryColour)
{
    kit_random_reset();
    std::vector<unsigned char> words(2 * 1024), bgr(3 * 1024), want(1024), got(1024);
    for (unsigned first = 0; first < 65536; first += 1024) {
        for (unsigned i = 0; i < 1024; i++) {
            /* Every word once, in an order that puts unlike colours side by side. */
            unsigned word = (first + i * 40503u) & 0xFFFF;
            words[2 * i] = (unsigned char)word;
            words[2 * i + 1] = (unsigned char)(word >> 8);
            tim_colour_to_bgr(&words[2 * i], &bgr[3 * i]);
        }
        uint32_t before = kit_random_take();
        diffuse_by_division(bgr.data(), want.data(), 1024);
        uint32_t after = kit_random_take();
        kit_random_put(before);
        diffuse_colour_word_row(words.data(), got.data(), 1024, tim_channel_8bit);
        ASSERT_EQ(got, want) << "words from " << first;
        ASSERT_EQ(kit_random_take(), after);
    }
}

TEST(KitRandom, SkipLeavesTheStateOfAsManyDraws)
{
    for (unsigned long count : {0ul, 1ul, 2ul, 3ul, 640ul, 1023ul, 65537ul}) {
        kit_random_reset();
        for (unsigned long i = 0; i < count; i++)
            kit_random();
        int next = kit_random();
        kit_random_reset();
        kit_random_skip(count);
        EXPECT_EQ(kit_random(), next) << count << " draws";
    }
}

TEST(DiffuseRow, CubeIndexOfOnePixel)
{
    // The index is 36 * blue + 6 * green + red, each level being the value divided by 51 and cut
    // off: 50, 101, 102 gives levels 0, 1, 2 and so 6 + 2 = 8.
    const struct {
        unsigned char blue, green, red;
        int index;
    } cases[] = {
        {0, 0, 0, 0},     {255, 255, 255, 215}, {255, 0, 0, 180}, {0, 255, 0, 30},
        {0, 0, 255, 5},   {50, 101, 102, 8},    {51, 204, 254, 36 + 24 + 4},
    };
    for (const auto &c : cases) {
        unsigned char pixel[3] = {c.blue, c.green, c.red}, out = 0xFF;
        diffuse_row(pixel, &out, 1);
        EXPECT_EQ(out, c.index) << (int)c.blue << "," << (int)c.green << "," << (int)c.red;
    }
}

TEST(DiffuseRow, RandomShareOfTheErrorPassesRight)
{
    kit_random_reset();
    unsigned char pixels[6 * 3], out[6];
    memset(pixels, 40, sizeof pixels);
    diffuse_row(pixels, out, 6);
    // 40 is below the first level, 51, so a pixel reaches level 1 only if at least 11 comes over
    // from its left neighbour. The three channels are equal and carry the same share, hence only 0
    // or 36 + 6 + 1 = 43. The exact pattern depends on the reset above.
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{0, 43, 0, 43, 43, 0}));

    /* One number per pixel, whatever the errors: the next is the 7th. */
    kit_random_reset();
    int seventh = 0;
    for (int i = 0; i < 7; i++)
        seventh = kit_random();
    kit_random_reset();
    // Black has no error to pass on, yet its six pixels must still use up six numbers.
    unsigned char black[6 * 3] = {0};
    diffuse_row(black, out, 6);
    EXPECT_EQ(kit_random(), seventh);

    /* A whole 1024-pixel row is quantised, though 640 columns are shown. */
    open_machine("pc9821");
    int after_row = 0;
    for (int i = 0; i < 1025; i++)
        after_row = kit_random();
    kit_random_reset();
    static unsigned char wide[1024 * 3];
    draw_truecolour_rows(0, 0, 1024, 1, wide, 1);
    // A row cut to the visible 640 columns would leave the 641st number next, not the 1025th.
    EXPECT_EQ(kit_random(), after_row);
}

/* An image wider than the screen and taller than its 464 rows, from
 * colour words and from the rows of bytes they stand for: the same
 * picture on both screens, and the same numbers drawn (the pixels the
 * screen does not show, right of column 639 and below row 463, too). */
TEST(DrawColourWordRows, PictureAndNumbersOfTheRowsOfBytes)
{
    enum { WIDTH = 1024, HEIGHT = 480 };
    static unsigned char words[2 * WIDTH], bgr[3 * WIDTH];
    for (const char *machine : {"pc9821", "pc9821-ga"}) {
        picture pictures[2];
        int next[2];
        for (int form = 0; form < 2; form++) {
            open_machine(machine);
            ga_output_enable(1);
            uint32_t seed = 9;
            for (int y = 0; y < HEIGHT; y++) {
                for (int x = 0; x < WIDTH; x++) {
                    words[2 * x] = (unsigned char)mix(&seed);
                    words[2 * x + 1] = (unsigned char)mix(&seed);
                    tim_colour_to_bgr(&words[2 * x], &bgr[3 * x]);
                }
                if (form == 0)
                    draw_truecolour_rows(0, y, WIDTH, 1, bgr, HEIGHT);
                else
                    draw_colour_word_rows(0, y, WIDTH, 1, words, HEIGHT, tim_channel_8bit);
            }
            pictures[form] = shown();
            next[form] = kit_random();
        }
        EXPECT_EQ(picture_difference(pictures[1], pictures[0]), "") << machine;
        EXPECT_EQ(next[1], next[0]) << machine;
        if (display_kind == DISPLAY_PC9821) { /* one number for every pixel of the image */
            kit_random_reset();
            for (long i = 0; i < (long)WIDTH * HEIGHT; i++)
                kit_random();
            EXPECT_EQ(next[0], kit_random());
        }
    }
}

TEST(DrawTrueColourRows, PlacementOnTheBoard)
{
    const struct {
        int width, height, dx, dy;
    } cases[] = {
        {320, 240, 160, 104}, {641, 240, 0, 104}, {642, 240, 0, 104},
        {101, 512, 270, 0},   {1024, 448, 0, 0},
    };
    static unsigned char row[1024 * 3];
    for (const auto &c : cases) {
        open_machine("pc9821-ga");
        draw_truecolour_rows(0, 7, c.width, 1, row, c.height);
        lines got = logged(ACCESS_KIT);
        // The mode has to be set and the engine reset before the row goes out, and nothing else
        // may be logged.
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], "kit ga_set_mode 15");
        EXPECT_EQ(got[1], "kit ga_engine_reset");
        char prefix[64];
        // The right column is inclusive: 320 wide runs from 160 to 479, on row 7 + 104 = 111. Only
        // this beginning is compared, not what follows it.
        snprintf(prefix, sizeof prefix, "kit ga_put_image %d %d %d %d 1 ", c.dx, 7 + c.dy,
                 c.dx + c.width - 1, 7 + c.dy);
        EXPECT_EQ(got[2].compare(0, strlen(prefix), prefix), 0) << got[2];
    }
}

TEST(DrawTrueColourRows, ModeSwitchOnlyFromThePaletteMode)
{
    unsigned char row[3] = {1, 2, 3};
    open_machine("pc9821-ga");
    // Set after open_machine, so that the draw finds the mode already switched.
    colour_mode = COLOUR_MODE_TRUE;
    draw_truecolour_rows(0, 0, 1, 1, row, 1);
    EXPECT_EQ(logged(ACCESS_KIT).size(), 1u); /* the row alone */

    open_machine("pc9821");
    colour_mode = COLOUR_MODE_TRUE;
    draw_truecolour_rows(0, 0, 1, 1, row, 1);
    EXPECT_EQ(logged(ACCESS_PORT_WRITE), lines{});

    use_machine("none");
    display_kind = DISPLAY_NONE;
    draw_truecolour_rows(0, 0, 1, 1, row, 1);
    EXPECT_EQ(logged(), lines{});
    EXPECT_EQ(colour_mode, COLOUR_MODE_TRUE);
}

TEST(DrawHicolourRows, Rgb565Words)
{
    open_machine("pc9821-ga");
    kit_ga_set_mode(KIT_GA_MODE_RGB565);
    unsigned char pixels[] = {0x12, 0x34, 0x56, 255, 255, 255, 7, 3, 7};
    draw_hicolour_rows(1020, 767, 3, 1, pixels);
    const unsigned short *row = ga_model()->pixels[767];
    // Red 0x56 >> 3 = 10, green 0x34 >> 2 = 13 and blue 0x12 >> 3 = 2 pack to 0x5000 + 0x1A0 + 2.
    // The last pixel, 7, 3, 7, has only bits that the packing drops. The position is used as
    // given, without centring.
    EXPECT_EQ(row[1020], 0x51A2);
    EXPECT_EQ(row[1021], 0xFFFF);
    EXPECT_EQ(row[1022], 0x0000);
}

/* BGR pixels on cube levels or with RGB565-exact values: what the
 * picture must show is known without the diffusion or the packing. */
static unsigned char level_value(int x, int y, int channel)
{
    // Multiples of 51 leave no error to diffuse. The channel shifts the level by two steps, so
    // swapped channels would show.
    return (unsigned char)(51 * ((x / 7 + y / 5 + channel * 2) % 6));
}

TEST(DrawTrueColourRows, PictureOfACentredImageOnBothScreens)
{
    enum { WIDTH = 1024, HEIGHT = 100 };
    static unsigned char row[WIDTH * 3];
    for (const char *machine : {"pc9821", "pc9821-ga"}) {
        open_machine(machine);
        int board = display_kind == DISPLAY_GA1024;
        ga_output_enable(1);
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++)
                for (int c = 0; c < 3; c++)
                    row[3 * x + c] = level_value(x, y, c);
            // Rows go one at a time, but each call gets the full HEIGHT, from which the centring
            // is worked out.
            draw_truecolour_rows(0, y, WIDTH, 1, row, HEIGHT);
        }
        picture want; /* black where nothing is drawn: index 0 or board 0 */
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < 640; x++) {
                // The row buffer holds blue first and the picture red first, so the channels are
                // taken in reverse.
                unsigned char rgb[3] = {level_value(x, y, 2), level_value(x, y, 1),
                                        level_value(x, y, 0)};
                if (board) /* the board's 5-6-5 fields widened by repetition */
                    for (int c = 0; c < 3; c++) {
                        int bits = c == 1 ? 6 : 5;
                        int field = rgb[c] >> (8 - bits);
                        // A red 51 becomes field 6 and widens to 48 + 1 = 49; a green 51 becomes
                        // field 12 and widens to 48.
                        rgb[c] = (unsigned char)(field << (8 - bits) | field >> (2 * bits - 8));
                    }
                // The top row is 224 - 100 / 2 = 174; the left edge, 320 - 512, is held at 0.
                want.set(x, 174 + y, rgb);
            }
        EXPECT_EQ(picture_difference(shown(), want), "") << machine;
        if (board) { /* the whole 1024-pixel row is on the board */
            unsigned short last = ga_model()->pixels[174][1023];
            EXPECT_EQ(last >> 11, level_value(1023, 0, 2) >> 3);
        }
    }
}
