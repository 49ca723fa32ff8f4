/* The PC-98 model takes a block written to the screen window in one copy:
 * its bytes must land at the bank's place in the screen memory (bank x
 * 32 KiB + offset), cut off at the screen's end, and nowhere while the
 * 256-colour mode is off; a block that runs past the window's end is
 * placed byte by byte, with the same result. */
#include "platform/model/machine.h"
#include "platform/model/pc98_model.h"
#include "platform/hw.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

enum { WINDOW = 0xA800, BANK_SEGMENT = 0xE000, BANK_OFFSET = 4 };

void set_256_colour_mode(bool on)
{
    port_write(0x6A, 0x07); /* unlock the extended settings */
    port_write(0x6A, on ? 0x21 : 0x20);
    port_write(0x6A, on ? 0x69 : 0x68);
}

struct window_case {
    unsigned bank;
    unsigned offset;
    unsigned count;
};

unsigned char byte_of(unsigned i)
{
    return (unsigned char)(i * 13 + 1);
}

std::vector<unsigned char> screen_after(const window_case &c, bool mode_on)
{
    machine_use("pc9821", 0);
    set_256_colour_mode(mode_on);
    memory_write_word(BANK_SEGMENT, BANK_OFFSET, c.bank);
    std::vector<unsigned char> bytes(c.count);
    for (unsigned i = 0; i < c.count; i++)
        bytes[i] = byte_of(i);
    memory_write(WINDOW, c.offset, bytes.data(), c.count);
    const unsigned char *screen = pc98_model()->screen;
    return std::vector<unsigned char>(screen, screen + PC98_SCREEN_BYTES);
}

/* Where the bytes belong: inside the 32 KiB window, at the bank's place. */
std::vector<unsigned char> expected_screen(const window_case &c, bool mode_on)
{
    std::vector<unsigned char> screen(PC98_SCREEN_BYTES, 0);
    for (unsigned i = 0; mode_on && i < c.count; i++) {
        unsigned long at = (unsigned long)c.bank * 32768 + c.offset + i;
        if (c.offset + i < 32768 && at < PC98_SCREEN_BYTES)
            screen[at] = byte_of(i);
    }
    return screen;
}

TEST(Pc98WindowTest, ABlockLandsAtItsBanksPlace)
{
    const window_case cases[] = {
        {0, 0, 640},          /* row 0 */
        {0, 32640, 128},      /* the end of bank 0 */
        {1, 0, 512},          /* the start of bank 1 */
        {3, 1000, 640},       /* inside bank 3 */
        {9, 12000, 288},      /* up to the screen's last byte */
        {9, 12000, 1000},     /* past it: cut off */
        {10, 0, 640},         /* a bank wholly past the screen */
        {0, 32700, 200},      /* past the window's end */
    };
    for (const window_case &c : cases)
        for (bool mode_on : {true, false})
            EXPECT_EQ(screen_after(c, mode_on), expected_screen(c, mode_on))
                << "bank " << c.bank << " offset " << c.offset << " count " << c.count
                << (mode_on ? "" : " (256-colour mode off)");
    machine_use_environment();
}

} // namespace
