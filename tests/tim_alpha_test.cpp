/* The alpha of TIM colours in PNG files and the way back: the table of
 * image/tim_alpha.h, and every colour through it. */
#include "image/tim_alpha.h"

#include "image/tim_colour.h"

#include <gtest/gtest.h>

namespace {

unsigned back_through(unsigned colour, int mode)
{
    unsigned char bytes[2] = {(unsigned char)colour, (unsigned char)(colour >> 8)};
    unsigned char bgr[3];
    tim_colour_to_bgr(bytes, bgr);
    return tim_colour_from_rgba(bgr[2], bgr[1], bgr[0], tim_colour_alpha(colour, mode));
}

TEST(TimAlpha, TheTableOfEachMode)
{
    struct { unsigned colour; int none, black, stp; } rows[] = {
        {0x0000, 255, 0, 0},     {0x8000, 255, 255, 255}, {0x801F, 255, 255, 254},
        {0xFFFF, 255, 255, 254}, {0x7FFF, 255, 255, 255}, {0x0001, 255, 255, 255},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(tim_colour_alpha(r.colour, TIM_ALPHA_NONE), r.none) << r.colour;
        EXPECT_EQ(tim_colour_alpha(r.colour, TIM_ALPHA_BLACK), r.black) << r.colour;
        EXPECT_EQ(tim_colour_alpha(r.colour, TIM_ALPHA_STP), r.stp) << r.colour;
    }
}

/* Under stp nothing is lost; under black only bit 15 of colours other than
 * 0x8000; under none 0x0000 becomes opaque black as well. */
TEST(TimAlpha, EveryColourComesBackAsItsModeKeepsIt)
{
    for (unsigned v = 0; v < 65536; v++) {
        ASSERT_EQ(back_through(v, TIM_ALPHA_STP), v) << v;
        unsigned black = v == 0x8000 ? v : v & 0x7FFF;
        ASSERT_EQ(back_through(v, TIM_ALPHA_BLACK), black) << v;
        ASSERT_EQ(back_through(v, TIM_ALPHA_NONE), v == 0 ? 0x8000 : black) << v;
    }
}

/* Channels that no 5-bit value gives go to the nearest one; any alpha but
 * 0 and 255 is semi-transparent. */
TEST(TimAlpha, OtherPngColoursTakeTheNearest)
{
    EXPECT_EQ(tim_colour_from_rgba(4, 0, 0, 255), 0x8000u);  /* nearer 0 than 8: black */
    EXPECT_EQ(tim_colour_from_rgba(5, 0, 0, 255), 0x0001u);  /* nearer 8 */
    EXPECT_EQ(tim_colour_from_rgba(0, 254, 0, 128), 0x83E0u);
    EXPECT_EQ(tim_colour_from_rgba(200, 100, 50, 0), 0x0000u);
    EXPECT_EQ(tim_colour_from_rgba(0, 0, 0, 1), 0x8000u);
}

TEST(TimAlpha, RowsCarryTheAlphaOfEachPixel)
{
    const unsigned char row[] = {0x00, 0x00, 0x1F, 0x80, 0xFF, 0x7F};
    unsigned char bgra[12];
    tim_row_to_bgra(row, bgra, 3, TIM_ALPHA_STP);
    const unsigned char want[] = {0, 0, 0, 0, 0, 0, 255, 254, 255, 255, 255, 255};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(bgra[i], want[i]) << i;
}

} // namespace
