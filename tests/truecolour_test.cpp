/*
 * Checks the drawing of true-colour rows from the single pixel up to the finished picture.
 * diffuse_row turns BGR pixels into indices of a 6 x 6 x 6 colour cube, passing part of the error
 * to the right by random numbers. draw_truecolour_rows centres a row of an image and sends it to
 * the pc9821 screen or to the board of pc9821-ga, and draw_hicolour_rows packs 16-bit words. The
 * tests read the access log, the random sequence and the modelled screens.
 */
#include "display/truecolour.h"

#include "display_fixture.h"
#include "platform/kit.h"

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
