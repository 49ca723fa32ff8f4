/*
 * Checks opening and closing the display by comparing the modelled machine's access log with the
 * expected sequence, entry by entry, and then the state the model ends in. A test picks a machine,
 * opens the display and stores the returned kind in display_kind, because closing and the board's
 * output switch go by that global. The mode word and the port 9A0 bit saved on opening decide what
 * closing puts back and by which of two paths. The log is cleared between the steps so that only
 * the one under test is compared.
 */
#include "display/palette.h"
#include "display_fixture.h"

#include <string.h>

// The whole log in order. "display_mode 0 0" changes no bits and so only reads the word; 65535
// replaces all of them, here with 12556, which is 0x310C.
static const lines enter_pc9821 = {
    "kit get_machine",       "read E000:0000 2560", "kit ga_set_mode 2",
    "kit bios30_enter",      "out 9A0 0A",          "in 9A0 00",
    "kit display_mode 0 0",  "kit text_hide",       "kit display_mode 65535 12556",
    "out 6A 01",             "out 6A 07",           "out 6A 21",
    "out 6A 69",             "out 6A 06",           "kit graph_show"};

TEST(DisplayOpen, PC9821EntersThe256ColourMode)
{
    use_machine("pc9821");
    // Set after use_machine, which resets the models, and before the open. It differs from the
    // 0x310C written on entry, so the saved word cannot be mistaken for the new one.
    pc98_model()->display_mode = 0x2A05;
    EXPECT_EQ(display_open(), DISPLAY_PC9821);
    EXPECT_EQ(logged(), enter_pc9821);
    EXPECT_EQ(saved_display_mode, 0x2A05u); /* the word as found */
    EXPECT_EQ(saved_9a0_bit, 0);
    EXPECT_TRUE(pc98_model_256_colour_mode());
    EXPECT_EQ(pc98_model()->display_mode, 0x310Cu);
    EXPECT_EQ(pc98_model()->text_on, 0);
    EXPECT_EQ(pc98_model()->graph_on, 1);
}

TEST(DisplayOpen, KindByMachine)
{
    // The 2560 bytes at E000 are read before the board's mode is set, because the board's driver
    // overwrites them; the other order would save the driver's data. A machine without a board
    // goes through the same probe.
    const lines probe = {"kit get_machine", "read E000:0000 2560", "kit ga_set_mode 2"};
    struct {
        const char *machine;
        int kind;
        lines accesses;
    } cases[] = {
        {"none", DISPLAY_NONE, {"kit get_machine"}},
        {"pc9801", DISPLAY_NONE, probe},
        {"pc9801-ga", DISPLAY_GA1024, probe},
        {"pc9821-ga", DISPLAY_GA1024, probe}, /* ports 9A0 and 6A untouched */
    };
    for (const auto &c : cases) {
        use_machine(c.machine);
        EXPECT_EQ(display_open(), c.kind) << c.machine;
        EXPECT_EQ(logged(), c.accesses) << c.machine;
        EXPECT_FALSE(pc98_model_256_colour_mode()) << c.machine;
    }
}

TEST(DisplayClose, Bit9A0ClearLeavesThe256ColourMode)
{
    use_machine("pc9821");
    pc98_model()->display_mode = 0x2A05;
    // display_open only returns the kind; without this assignment display_close would not know
    // what to undo.
    display_kind = display_open();
    access_log_clear();
    display_close();
    // 10757 is 0x2A05, the word found at the start. The 28 sent to port A0 is hexadecimal for the
    // pitch of 40 checked below.
    const lines expected = {
        "kit display_mode 65535 10757", "out 6A 07", "out 6A 68", "out 6A 20",
        "out 6A 06", "out 6A 01", "kit graph_clear", "out A2 47", "out A0 28",
        "kit bios30_leave", "kit text_show"};
    EXPECT_EQ(logged(), expected);
    EXPECT_EQ(pc98_model()->display_mode, 0x2A05u);
    EXPECT_FALSE(pc98_model_256_colour_mode());
    EXPECT_EQ(pc98_model()->gdc_pitch, 40);
    EXPECT_EQ(pc98_model()->text_on, 1);
    // Closing leaves the kind as it was.
    EXPECT_EQ(display_kind, DISPLAY_PC9821);
}

/* The word found at start comes back whole, on both restore paths: a
 * machine found at 24 kHz (low byte 0x08) is not left at 31 kHz (0x0C). */
TEST(DisplayClose, PutsBackTheModeWordAsFound)
{
    // Each word is tried with the bit clear and set, so on both paths. 0x310D differs from the
    // entry word 0x310C in bit 0 alone, which shows that even one bit is put back.
    for (unsigned found : {0x1108u, 0x2108u, 0x210Cu, 0x310Du}) {
        for (int bit : {0, 1}) {
            use_machine("pc9821", bit);
            pc98_model()->display_mode = found;
            display_kind = display_open();
            EXPECT_EQ(pc98_model()->display_mode, 0x310Cu);
            display_close();
            EXPECT_EQ(pc98_model()->display_mode, found) << std::hex << found << " " << bit;
        }
    }
}

TEST(DisplayClose, Bit9A0SetKeepsTheModeAndHalvesThePalette)
{
    open_machine("pc9821", 1);
    EXPECT_EQ(saved_9a0_bit, 1);
    struct pc98_model_state *pc98 = pc98_model();
    for (int i = 0; i < 256; i++) {
        // The three channels get different values so that a mix-up shows. Blue wraps at 256: entry
        // 37 gets 259 - 256 = 3.
        pc98->palette[i][PC98_RED] = (unsigned char)i;
        pc98->palette[i][PC98_GREEN] = (unsigned char)(255 - i);
        pc98->palette[i][PC98_BLUE] = (unsigned char)(i * 7);
    }
    pc98->palette[9][PC98_GREEN] = 255;
    pc98->palette[9][PC98_RED] = 128;
    pc98->palette[9][PC98_BLUE] = 1;
    unsigned char before[256][3];
    // Copied before the close, which scales the palette in place; the expected reads and writes
    // are both worked out from this copy.
    memcpy(before, pc98->palette, sizeof before);

    display_close();
    lines expected = {"kit display_mode 65535 12"};
    /* Index once, then green, red, blue read, then written scaled. */
    const char *ports[3] = {"AA", "AC", "AE"};
    // In the same order as ports: AA carries green, AC red and AE blue.
    const int channels[3] = {PC98_GREEN, PC98_RED, PC98_BLUE};
    char text[32];
    for (int i = 0; i < 256; i++) {
        snprintf(text, sizeof text, "out A8 %02X", i);
        expected.push_back(text);
        for (int c = 0; c < 3; c++) {
            snprintf(text, sizeof text, "in %s %02X", ports[c], before[i][channels[c]]);
            expected.push_back(text);
        }
        // Whole-number division cuts the fraction off: 255 * 50 / 100 is 127 and 1 * 50 / 100 is
        // 0.
        for (int c = 0; c < 3; c++) {
            snprintf(text, sizeof text, "out %s %02X", ports[c],
                     before[i][channels[c]] * 50 / 100);
            expected.push_back(text);
        }
    }
    expected.push_back("kit bios30_leave");
    expected.push_back("kit text_show");
    EXPECT_EQ(logged(), expected);
    EXPECT_EQ(pc98->palette[9][PC98_GREEN], 127);
    EXPECT_EQ(pc98->palette[9][PC98_RED], 64);
    EXPECT_EQ(pc98->palette[9][PC98_BLUE], 0);
    /* Still the 256-colour screen, dimmed: the picture shows entry 0. */
    EXPECT_TRUE(pc98_model_256_colour_mode());
    // No pitch was set and no graphics cleared, so none of the other path's steps ran.
    EXPECT_EQ(pc98->gdc_pitch, -1);
    EXPECT_EQ(pc98->graph_clears, 0);
    // Byte 1 is the green of the top left pixel; entry 0 had green 255, now 127.
    EXPECT_EQ(shown().rgb[1], (255 - 0) / 2);
}

TEST(DisplayClose, BoardEndsAndE000MemoryIsWrittenBack)
{
    use_machine("pc9821-ga");
    unsigned char original[PC98_E000_BYTES];
    // The pattern repeats only after 256 bytes, so bytes put back at a smaller shift would not
    // match.
    for (int i = 0; i < PC98_E000_BYTES; i++)
        original[i] = (unsigned char)(i * 13 + 5);
    memcpy(pc98_model()->e000, original, sizeof original);
    display_kind = display_open();
    ASSERT_EQ(display_kind, DISPLAY_GA1024);
    EXPECT_NE(memcmp(pc98_model()->e000, original, sizeof original), 0)
        << "the board's driver overwrites its working area";
    // Switched on so that the close has an output to switch off; the log is cleared afterwards to
    // keep this call out of the comparison.
    ga_output_enable(1);
    EXPECT_EQ(ga_model()->output_on, 1);
    access_log_clear();

    display_close();
    // The board is ended before the saved bytes go back, so its driver is finished with the area
    // by then.
    EXPECT_EQ(logged(), (lines{"kit ga_end 1", "write E000:0000 2560"}));
    EXPECT_EQ(memcmp(pc98_model()->e000, original, sizeof original), 0);
    EXPECT_EQ(ga_model()->mode, GA_START_MODE);
    EXPECT_EQ(ga_model()->output_on, 0);
}

TEST(DisplayClose, TouchesNothingWithoutAScreen)
{
    for (int kind : {DISPLAY_UNKNOWN, DISPLAY_NONE}) {
        use_machine("pc9821-ga");
        // Set by hand on a machine that has both screens, so the empty log can only come from the
        // kind.
        display_kind = kind;
        display_close();
        ga_output_enable(1);
        EXPECT_EQ(logged(), lines{}) << kind;
    }
}

TEST(DisplayOutput, BoardOutputOnlyOnTheBoard)
{
    open_machine("pc9821");
    ga_output_enable(1);
    EXPECT_EQ(logged(), lines{});
    open_machine("pc9801-ga");
    ga_output_enable(1);
    EXPECT_EQ(logged(), lines{"kit ga_display 1"});
}

TEST(PaletteFade, ScalesEveryChannelByThePercentage)
{
    const struct {
        int percent, green, red, blue;
    } cases[] = {{50, 127, 64, 0}, {75, 191, 96, 0}, {100, 255, 128, 1}, {0, 0, 0, 0}};
    for (const auto &c : cases) {
        open_machine("pc9821");
        // The last entry, so the fade has to run through the whole table.
        unsigned char *entry = pc98_model()->palette[255];
        entry[PC98_GREEN] = 255;
        entry[PC98_RED] = 128;
        entry[PC98_BLUE] = 1;
        // At 75 percent, 255 gives 191 (191.25 cut), 128 gives 96 and 1 gives 0. The machine is
        // opened anew for each case because the fade changes the palette in place.
        palette_fade(c.percent);
        EXPECT_EQ(entry[PC98_GREEN], c.green) << c.percent;
        EXPECT_EQ(entry[PC98_RED], c.red) << c.percent;
        EXPECT_EQ(entry[PC98_BLUE], c.blue) << c.percent;
    }
}
