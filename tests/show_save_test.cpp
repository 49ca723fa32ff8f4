#include "image/show_save.h"

#include "cache/input_cache.h"
#include "display/display_setup.h"
#include "display/screen.h"
#include "driver/run_state.h"
#include "image/output_names.h"
#include "image/tim_reader.h"
#include "platform/model/access_log.h"
#include "platform/model/machine.h"
#include "platform/model/pc98_model.h"
#include "tests/test_support.h"
#include "tools/tim_writer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

/* Palette images are drawn as many rows at a time as the row buffers
 * hold: whatever the width (one or many rows a block, blocks that end
 * mid-image), every row lands where the placement rules put it, and the
 * rows above the screen (a 480-row image starts 16 rows above it) or
 * below row 463 are dropped. The expected screen is built here from the
 * file's own bytes. */
TEST(ShowImage, PaletteRowsLandWhereTheyBelong)
{
    const struct {
        uint32_t flags;
        int units, height;
    } cases[] = {
        {TIM_8BIT, 320, 480}, {TIM_4BIT, 160, 480}, {TIM_8BIT, 1024, 500},
        {TIM_4BIT, 1024, 7},  {TIM_8BIT, 51, 301},  {TIM_4BIT, 3, 449},
    };
    for (const auto &c : cases) {
        int four_bit = c.flags == TIM_4BIT;
        int width = c.units * (four_bit ? 4 : 2);
        tim_spec spec = tim_spec_for(c.flags, c.units, c.height);
        spec.seed = (uint32_t)(c.units + c.height);
        bytes tim = tim_build(spec);
        size_t pixels = 8 + 12 + (four_bit ? 32 : 512) + 12;

        temp_folder folder;
        std::string path = folder.write("IMAGE.TIM", tim);
        reset_converter_run();
        ASSERT_EQ(machine_use("pc9821", 0), 0);
        access_log_set_limit(0);
        save_mode = 0;
        key_wait = 0;
        display_kind = display_open();
        FILE *input = cache_fopen(path.c_str(), "rb-");
        ASSERT_NE(input, nullptr);
        tim_read_image(input, 0);
        cache_fclose(input);

        std::vector<unsigned char> want(640 * 480, 0);
        int left = image_left(width), top = palette_image_top(c.height);
        for (int r = 0; r < c.height; r++) {
            int y = top + r;
            if (y < 0 || y > 463)
                continue;
            for (int x = 0; x < width && left + x < 640; x++) {
                const unsigned char *row = &tim[pixels + (size_t)r * (four_bit ? width / 2 : width)];
                want[640 * y + left + x] =
                    four_bit ? (x % 2 ? row[x / 2] >> 4 : row[x / 2] & 0x0F) : row[x];
            }
        }
        const unsigned char *screen = pc98_model()->screen;
        int differs = -1;
        for (int i = 0; i < 640 * 480 && differs < 0; i++)
            if (screen[i] != want[i])
                differs = i;
        EXPECT_EQ(differs, -1) << "first at (" << differs % 640 << ", " << differs / 640 << ") of "
                               << width << "x" << c.height << (four_bit ? " 4-bit" : " 8-bit");
        display_close();
    }
}
