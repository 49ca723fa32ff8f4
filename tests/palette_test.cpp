/*
 * Checks that palettes reach the screen hardware in the right order, through the PC-98's ports or
 * through calls to the GA board. A test opens a modelled machine, runs one palette function and
 * compares the logged accesses with the expected text; some also read the colours back from the
 * model. g_palette keeps blue first, while the ports take green, red, blue and the board red,
 * green, blue, so the channels must not be mixed up. The exact log sizes count only what happens
 * after open_machine, which is why each case opens its machine anew.
 */
#include "display/palette.h"

#include "display_fixture.h"

#include <stdlib.h>

/* Entry i of g_palette holds blue i, green 255 - i, red 7i (mod 256);
 * entry 7 the colour blue 0x10, green 0x20, red 0x30. */
static int blue_of(int i) { return i == 7 ? 0x10 : i; }
static int green_of(int i) { return i == 7 ? 0x20 : 255 - i; }
// The product is taken before the mask: entry 255 gives 1785 & 0xFF = 249, the F9 expected in the
// last port line.
static int red_of(int i) { return i == 7 ? 0x30 : 7 * i & 0xFF; }

static void fill_palette(void)
{
    for (int i = 0; i < 256; i++) {
        g_palette[i][0] = (unsigned char)blue_of(i);
        g_palette[i][1] = (unsigned char)green_of(i);
        g_palette[i][2] = (unsigned char)red_of(i);
        g_palette[i][3] = 0;
    }
}

static std::string hex_port(int port, int value)
{
    char text[24];
    snprintf(text, sizeof text, "out %X %02X", port, value);
    return text;
}

TEST(PaletteLoad, PortsTakeIndexGreenRedBlue)
{
    open_machine("pc9821");
    fill_palette();
    palette_load();
    lines expected;
    for (int i = 0; i < 256; i++) {
        expected.push_back(hex_port(0xA8, i));
        expected.push_back(hex_port(0xAA, green_of(i)));
        expected.push_back(hex_port(0xAC, red_of(i)));
        expected.push_back(hex_port(0xAE, blue_of(i)));
    }
    lines got = logged();
    EXPECT_EQ(got, expected);
    ASSERT_EQ(got.size(), 1024u);
    EXPECT_EQ(lines(got.begin(), got.begin() + 4),
              (lines{"out A8 00", "out AA FF", "out AC 00", "out AE 00"}));
    EXPECT_EQ(lines(got.begin() + 28, got.begin() + 32),
              (lines{"out A8 07", "out AA 20", "out AC 30", "out AE 10"}));
    EXPECT_EQ(lines(got.end() - 4, got.end()),
              (lines{"out A8 FF", "out AA 00", "out AC F9", "out AE FF"}));
}

TEST(PaletteLoad, BoardTakesRedGreenBlue)
{
    open_machine("pc9821-ga");
    fill_palette();
    palette_load();
    lines got = logged();
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(got[0], "kit ga_set_palette 0 255 0 0");
    // Entry 7 in decimal: red 0x30, green 0x20, blue 0x10, then the entry number.
    EXPECT_EQ(got[7], "kit ga_set_palette 48 32 16 7");
    EXPECT_EQ(got[255], "kit ga_set_palette 249 0 255 255");
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(ga_model()->table[i][0], red_of(i)) << i;
        EXPECT_EQ(ga_model()->table[i][1], green_of(i)) << i;
        EXPECT_EQ(ga_model()->table[i][2], blue_of(i)) << i;
    }
}

TEST(PaletteLoad, NothingWithoutAScreen)
{
    for (int kind : {DISPLAY_UNKNOWN, DISPLAY_NONE}) {
        open_machine("pc9821-ga");
        // The kind is overwritten after a board has been opened, so palette_load must go by
        // display_kind and not by the hardware present.
        display_kind = kind;
        palette_load();
        EXPECT_EQ(logged(), lines{}) << kind;
    }
}

TEST(CubePalette, EntriesHoldTheCubeAndTheRestIsKept)
{
    open_machine("pc9821");
    struct pc98_model_state *pc98 = pc98_model();
    // 0x77 is no multiple of 51, so an entry the cube leaves alone cannot pass for a cube colour.
    // It is stored straight into the model and adds nothing to the log.
    for (int i = 0; i < 256; i++)
        pc98->palette[i][0] = pc98->palette[i][1] = pc98->palette[i][2] = 0x77;
    cube_palette_load();
    lines got = logged();
    ASSERT_EQ(got.size(), 216u * 4);
    /* Entry 5 (red level 5) and entry 188 (red 2, green 1, blue 5). */
    EXPECT_EQ(lines(got.begin() + 20, got.begin() + 24),
              (lines{"out A8 05", "out AA 00", "out AC FF", "out AE 00"}));
    EXPECT_EQ(lines(got.begin() + 4 * 188, got.begin() + 4 * 189),
              (lines{"out A8 BC", "out AA 33", "out AC 66", "out AE FF"}));
    for (int i = 0; i < 256; i++) {
        int red = i < 216 ? i % 6 * 51 : 0x77;
        int green = i < 216 ? i / 6 % 6 * 51 : 0x77;
        int blue = i < 216 ? i / 36 * 51 : 0x77;
        EXPECT_EQ(pc98->palette[i][PC98_RED], red) << i;
        EXPECT_EQ(pc98->palette[i][PC98_GREEN], green) << i;
        EXPECT_EQ(pc98->palette[i][PC98_BLUE], blue) << i;
    }
    // Each row is entry, red, green, blue, written out as plain numbers so that a mistake in the
    // formulas above would show.
    const unsigned char corners[][4] = {
        {0, 0, 0, 0}, {5, 255, 0, 0}, {30, 0, 255, 0}, {180, 0, 0, 255}, {215, 255, 255, 255}};
    for (const auto &corner : corners) {
        EXPECT_EQ(pc98->palette[corner[0]][PC98_RED], corner[1]);
        EXPECT_EQ(pc98->palette[corner[0]][PC98_GREEN], corner[2]);
        EXPECT_EQ(pc98->palette[corner[0]][PC98_BLUE], corner[3]);
    }
}

// Only a board in true colour needs work: a mode set, an engine reset and 256 palette entries.
// Elsewhere just the variable changes, without any access.
TEST(PaletteColourMode, SwitchBackFromTrueColour)
{
    struct {
        const char *machine;
        int mode;
        size_t accesses;
    } cases[] = {
        {"pc9821", COLOUR_MODE_PALETTE, 0},
        {"pc9821-ga", COLOUR_MODE_PALETTE, 0},
        {"pc9821", COLOUR_MODE_TRUE, 0},
        {"pc9821-ga", COLOUR_MODE_TRUE, 2 + 256},
    };
    for (const auto &c : cases) {
        open_machine(c.machine);
        colour_mode = c.mode;
        enter_palette_colour_mode();
        EXPECT_EQ(colour_mode, COLOUR_MODE_PALETTE);
        lines got = logged();
        ASSERT_EQ(got.size(), c.accesses) << c.machine << " " << c.mode;
        if (c.accesses) {
            EXPECT_EQ(got[0], "kit ga_set_mode 2");
            EXPECT_EQ(got[1], "kit ga_engine_reset");
            // The palette must follow the mode set, since the board ignores palette calls while in
            // mode 15.
            EXPECT_EQ(got[2].compare(0, 19, "kit ga_set_palette "), 0);
        }
    }
}
