/* The host's models of the PC-98 and the GA-1024 board, where they go
 * beyond what the display tests already hold them to. */
#include "display_fixture.h"
#include "platform/hw.h"
#include "platform/kit.h"

#include <stdlib.h>

// A data write goes to the entry last chosen through port 0xA8 and does not move on to the next
// one. The second write to 0xAE therefore replaces 30 with 31 in entry 3, and green of entry 4
// stays 0. Reads leave the index alone too, as the last read of 0xA8 shows.
TEST(Pc98Model, PaletteIndexStaysUntilWritten)
{
    use_machine("pc9821");
    port_write(0xA8, 3);
    port_write(0xAA, 10);
    port_write(0xAC, 20);
    port_write(0xAE, 30);
    port_write(0xAE, 31); /* still entry 3 */
    EXPECT_EQ(port_read(0xAA), 10);
    EXPECT_EQ(port_read(0xAC), 20);
    EXPECT_EQ(port_read(0xAE), 31);
    EXPECT_EQ(port_read(0xA8), 3);
    EXPECT_EQ(pc98_model()->palette[4][PC98_GREEN], 0);
}

// The mode goes on only when 0x21 and 0x69 both arrive after 0x07 has unlocked the register. In
// the second case 0x07 follows the pair and so cannot make it count afterwards; in the third 0x69
// is absent.
TEST(Pc98Model, ModeRegisterChangesTheModeOnlyWhileUnlocked)
{
    struct {
        const char *machine;
        std::vector<unsigned char> bytes;
        int on;
    } cases[] = {
        {"pc9821", {0x01, 0x07, 0x21, 0x69, 0x06}, 1},
        {"pc9821", {0x01, 0x21, 0x69, 0x07, 0x06}, 0}, /* locked at the pair */
        {"pc9821", {0x07, 0x21, 0x06}, 0},             /* one setting only */
        {"pc9801", {0x01, 0x07, 0x21, 0x69, 0x06}, 0}, /* no such mode */
        {"none", {0x01, 0x07, 0x21, 0x69, 0x06}, 0},
    };
    for (const auto &c : cases) {
        use_machine(c.machine);
        for (unsigned char byte : c.bytes)
            port_write(0x6A, byte);
        EXPECT_EQ(pc98_model_256_colour_mode(), c.on) << c.machine << " " << c.bytes.size();
    }
}

TEST(Pc98Model, WindowNeedsThe256ColourMode)
{
    open_machine("pc9821");
    // Word 4 of segment 0xE000 selects the bank seen at 0xA800. Bank 9 starts at 9 * 32768 =
    // 294912, so offset 0x3000 - 2 is byte 307198 of the screen: two bytes fit, and the two past
    // the end are dropped and read back as 0xFF.
    memory_write_word(0xE000, 4, 9);
    unsigned char bytes[4] = {1, 2, 3, 4}, back[4];
    memory_write(0xA800, 0x3000 - 2, bytes, 4); /* bank 9 ends at byte 307200 */
    memory_read(0xA800, 0x3000 - 2, back, 4);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(back[2], 0xFF);
    EXPECT_EQ(pc98_model()->screen[PC98_SCREEN_BYTES - 1], 2);

    display_close();
    memory_write(0xA800, 0, bytes, 4);
    EXPECT_EQ(pc98_model()->screen[9 * 32768], 0) << "planes, not the packed screen";
}

TEST(Pc98Model, BiosServicesAndTheTextScreen)
{
    use_machine("pc9801");
    EXPECT_EQ(kit_get_machine(), KIT_MACHINE_PC98);
    // Without the 256-colour BIOS service the call returns 0 and leaves the display mode as it
    // started.
    EXPECT_EQ(kit_display_mode(0xFFFF, 0x310C), 0u);
    EXPECT_EQ(pc98_model()->display_mode, (unsigned)PC98_START_DISPLAY_MODE);

    use_machine("pc9821");
    unsigned char flags = 0;
    memory_read(0, 0x45C, &flags, 1);
    EXPECT_EQ(flags & 0x40, 0x40);
    EXPECT_EQ(kit_get_machine(), KIT_MACHINE_PC98 | KIT_MACHINE_PC9821_BIOS);
    // The first argument masks the bits taken from the second: 0x00FF takes 0x34 out of 0x1234. A
    // mask of 0 takes none, so the last such call just reports the mode in effect, 0x310C.
    EXPECT_EQ(kit_display_mode(0x00FF, 0x1234), 0x0034u);
    EXPECT_EQ(pc98_model()->text_on, 1) << "shown again: it was on";
    kit_text_hide();
    kit_display_mode(0xFFFF, 0x310C);
    EXPECT_EQ(pc98_model()->text_on, 0);
    EXPECT_EQ(kit_display_mode(0, 0x5555), 0x310Cu);

    use_machine("none");
    EXPECT_EQ(kit_get_machine(), 0);
    EXPECT_EQ(port_read(0xAA), 0xFF);
}

TEST(GaModel, ModesTableAndClipping)
{
    use_machine("pc9821");
    EXPECT_EQ(kit_ga_set_mode(2), -1);

    use_machine("pc9821-ga");
    EXPECT_EQ(kit_ga_set_mode(3), -1);
    kit_ga_boxfill(0, 0, 10, 10, 5); /* before a mode: nothing drawn */
    EXPECT_EQ(ga_model()->pixels[0][0], 0);
    EXPECT_EQ(kit_ga_set_mode(2), 0);
    kit_ga_set_palette(1, 2, 3, 4);
    EXPECT_EQ(ga_model()->table[4][1], 2);
    // The corners are inclusive and cut to the 1024 x 768 screen, so the box covers x 1020 to 1023
    // and y 765 to 767, and row 764 stays 0. Of the colour 0x1FF only the low byte is drawn in
    // mode 2.
    kit_ga_boxfill(1020, 765, 2000, 900, 0x1FF);
    EXPECT_EQ(ga_model()->pixels[767][1023], 0xFF);
    EXPECT_EQ(ga_model()->pixels[764][1023], 0);

    EXPECT_EQ(kit_ga_set_mode(15), 0);
    kit_ga_set_palette(9, 9, 9, 4); /* no effect in mode 15 */
    EXPECT_EQ(ga_model()->table[4][1], 2);
    unsigned char words[2 * 3 * 2];
    for (int i = 0; i < 12; i++)
        words[i] = (unsigned char)(i + 1);
    // Each source row is three 2-byte pixels, low byte first. With x starting at -1, screen column
    // 0 gets the second pixel of a row, bytes 3 and 4, or 0x0403; column 1 of the lower row gets
    // bytes 11 and 12, or 0x0C0B.
    kit_ga_put_image(-1, 766, 1, 767, 1, words); /* 3x2, left column off */
    EXPECT_EQ(ga_model()->pixels[766][0], 0x0403);
    EXPECT_EQ(ga_model()->pixels[767][1], 0x0C0B);
    kit_ga_engine_reset();
    EXPECT_EQ(ga_model()->pixels[767][1], 0);
}

// The state to restore is taken at the first mode set only. If setting mode 15 saved it again, the
// end would go back to mode 2 instead of GA_START_MODE.
TEST(GaModel, EndPutsBackTheStateTheFirstModeSetFound)
{
    use_machine("pc9801-ga");
    ga_model()->output_on = 1;
    kit_ga_set_mode(2);
    kit_ga_display(0);
    kit_ga_set_mode(15);
    kit_ga_end(1);
    EXPECT_EQ(ga_model()->mode, GA_START_MODE);
    EXPECT_EQ(ga_model()->output_on, 1);
}

TEST(Picture, WhatIsShownWhen)
{
    open_machine("pc9821-ga");
    // The entry number is the last argument: this gives entry 0 red 200, which can be seen only
    // while the board's output is on.
    kit_ga_set_palette(200, 100, 50, 0);
    EXPECT_EQ(shown().rgb[0], 0) << "board output off, PC-98 graphics off";
    ga_output_enable(1);
    EXPECT_EQ(shown().rgb[0], 200);
    kit_ga_end(1);
    EXPECT_EQ(shown().rgb[0], 0);

    open_machine("pc9821");
    port_write(0xA8, 0);
    port_write(0xAC, 77);
    EXPECT_EQ(shown().rgb[0], 77);
    display_close(); /* the 256-colour mode is left */
    EXPECT_EQ(shown().rgb[0], 0);
}

static int hook_calls = 0;
static void count_hook(void)
{
    hook_calls++;
}

TEST(Picture, DrawingMarksItDirty)
{
    open_machine("pc9821");
    // Hook and counters are set after the machine is opened, so drawing done while opening cannot
    // satisfy the checks. The hook is global and is cleared at the end, or later tests would go on
    // calling count_hook.
    picture_dirty_hook = count_hook;
    hook_calls = 0;
    picture_dirty = 0;
    unsigned char row[8] = {0};
    draw_palette_rows(0, 0, 8, 1, row);
    EXPECT_EQ(picture_dirty, 1);
    EXPECT_GT(hook_calls, 0);
    picture_dirty_hook = 0;
}

TEST(AccessLog, BoundedAndSwitchable)
{
    use_machine("pc9821");
    // The limit bounds the log, not the machine: the third write is counted as dropped but still
    // reaches the palette index. A limit of 0 records nothing.
    access_log_set_limit(2);
    port_write(0xA8, 1);
    port_write(0xA8, 2);
    port_write(0xA8, 3);
    EXPECT_EQ(logged(), (lines{"out A8 01", "out A8 02"}));
    EXPECT_EQ(access_log_dropped(), 1u);
    EXPECT_EQ(pc98_model()->palette_index, 3) << "the model still runs";
    access_log_set_limit(0);
    access_log_clear();
    kit_text_show();
    EXPECT_EQ(logged(), lines{});
    EXPECT_EQ(machine_use("pc9999", 0), -1);
}

TEST(Machine, ChosenFromTheEnvironment)
{
    struct {
        const char *machine, *bit_9a0;
        int pc98, pc9821_bios, ga_board, port_9a0_bit;
    } cases[] = {
        {"pc9801-ga", "1", 1, 0, 1, 1},
        {"pc9821", "0", 1, 1, 0, 0},
        {"pc-9821", 0, 0, 0, 0, 0}, /* unknown: none, with a warning */
    };
    for (const auto &c : cases) {
        setenv("GRELVO_MACHINE", c.machine, 1);
        // A null bit_9a0 stands for an unset variable. It has to be removed, because the "0" of
        // the case before would otherwise still be in the environment.
        if (c.bit_9a0)
            setenv("GRELVO_9A0", c.bit_9a0, 1);
        else
            unsetenv("GRELVO_9A0");
        machine_use_environment();
        const struct machine_config *m = machine_get();
        EXPECT_EQ(m->pc98, c.pc98) << c.machine;
        EXPECT_EQ(m->pc9821_bios, c.pc9821_bios) << c.machine;
        EXPECT_EQ(m->ga_board, c.ga_board) << c.machine;
        EXPECT_EQ(m->port_9a0_bit, c.port_9a0_bit) << c.machine;
    }
    // Variables and chosen machine belong to the whole process, so the test ends by selecting
    // "none" for whatever runs next.
    setenv("GRELVO_MACHINE", "none", 1);
    unsetenv("GRELVO_9A0");
    machine_use_environment();
    picture_dirty_hook = 0; /* a desktop's window may have taken it */
}
