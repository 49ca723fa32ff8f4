/*
 * Checks where an image lands on a 640 x 448 picture: half its size, rounded down, is taken from
 * the centre. image_left and image_top stop at 0, while palette_image_top keeps a negative row.
 */
#include "display/screen.h"

#include <gtest/gtest.h>

/* Corners worked out by hand from the centre (320, 224). */
TEST(ImagePlacement, CentredCornersAndWhereTheyAreRaised)
{
    // Odd sizes lose the half: 101 wide gives 320 - 50 = 270.
    struct {
        int width;
        long height;
        int left, top, palette_top;
    } cases[] = {
        {640, 448, 0, 0, 0},
        {320, 240, 160, 104, 104},
        {100, 50, 270, 199, 199},
        {101, 5, 270, 222, 222},
        {641, 449, 0, 0, 0},       /* 320 - 320, 224 - 224 */
        {642, 450, 0, 0, -1},      /* -1 raised, except a palette image's row */
        {700, 480, 0, 0, -16},
        {4096, 65535, 0, 0, -32543},
        {0, 0, 320, 224, 224},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(image_left(c.width), c.left);
        EXPECT_EQ(image_top(c.height), c.top);
        EXPECT_EQ(palette_image_top(c.height), c.palette_top);
    }
}
