#include "image/pack_scanner.h"

#include "driver/run_state.h"
#include "image/output_names.h"
#include "tests/test_support.h"
#include "tools/tim_writer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> names;

class PackScannerTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_run(); }

    /* The output files of a scan, in a folder of their own. */
    names scan(const bytes &pack)
    {
        out.renew();
        std::string path = in.write("face.pac", pack);
        snprintf(out_path, sizeof out_path, "%s/", out.root().c_str());
        strcpy(in_name, "face");
        make_output_name(-1);
        EXPECT_EQ(scan_pack(path.c_str()), 0);
        return list_folder(out.root());
    }
    temp_folder in, out;
};

bytes image(uint32_t flags, int width, int height, int tables = 1)
{
    tim_spec spec = tim_spec_for(flags, width, height);
    spec.clut_count = tables;
    return tim_build(spec);
}

TEST_F(PackScannerTest, FindsImagesOnSectorBoundariesAcrossFiller)
{
    bytes pack;
    tim_pack_place(pack, 0, image(TIM_8BIT, 4, 4));
    tim_pack_place(pack, 2048, image(TIM_4BIT, 2, 2));
    tim_pack_place(pack, 10240, image(TIM_16BIT, 3, 3));
    EXPECT_EQ(scan(pack), (names{"face000.bmp", "face001.bmp", "face002.bmp"}));
}

TEST_F(PackScannerTest, TheNextSearchStartsAtTheSectorAfterTheImageEnds)
{
    /* An image ending exactly at 4096: the word at 4096 is tested first. */
    bytes exact = image(TIM_16BIT, 1, (2048 - 20) / 2);
    ASSERT_EQ(exact.size(), 2048u);
    bytes pack;
    tim_pack_place(pack, 0, image(TIM_8BIT, 2, 2));
    tim_pack_place(pack, 2048, exact);
    tim_pack_place(pack, 4096, image(TIM_8BIT, 2, 2));
    EXPECT_EQ(scan(pack).size(), 3u);

    /* An image that runs 4 bytes past 4096, its pixels there looking like
     * an identifier: the search begins at 6144, and finds the next image. */
    tim_spec over = tim_spec_for(TIM_16BIT, 1, (2048 - 20) / 2 + 2);
    over.pixels.assign(2 * over.height, 0x33);
    over.pixels[2028] = 0x10;
    over.pixels[2029] = over.pixels[2030] = over.pixels[2031] = 0;
    bytes pack2;
    tim_pack_place(pack2, 0, image(TIM_8BIT, 2, 2));
    tim_pack_place(pack2, 2048, tim_build(over));
    tim_pack_place(pack2, 6144, image(TIM_4BIT, 2, 2));
    names got = scan(pack2);
    EXPECT_EQ(got, (names{"face000.bmp", "face001.bmp", "face002.bmp"}));
    EXPECT_EQ(le16(read_file(out.path("face002.bmp")), 28), 4u);
}

TEST_F(PackScannerTest, EveryColourTableTakesANumber)
{
    bytes pack = tim_pack({image(TIM_8BIT, 2, 2, 3), image(TIM_16BIT, 2, 2)});
    EXPECT_EQ(scan(pack), (names{"face000.bmp", "face001.bmp", "face002.bmp", "face003.bmp"}));
    EXPECT_EQ(le16(read_file(out.path("face003.bmp")), 28), 24u);
}

TEST_F(PackScannerTest, StopsAtTheFirstImageItCannotRead)
{
    bytes pack = tim_pack({image(TIM_8BIT, 2, 2), image(3, 2, 2), image(TIM_8BIT, 2, 2)});
    EXPECT_EQ(scan(pack), names{"face000.bmp"});
}

TEST_F(PackScannerTest, SmallAndEmptyPacks)
{
    bytes one;
    tim_pack_place(one, 0, image(TIM_8BIT, 2, 2));
    one.resize(2048, 0);
    EXPECT_EQ(scan(one), names{"face000.bmp"});
    EXPECT_TRUE(scan(bytes()).empty());
    EXPECT_TRUE(scan(bytes(2047, 0x10)).empty());
    /* Identifier words with no image behind them end the scan quietly. */
    bytes ids(4096, 0);
    ids[0] = ids[2048] = 0x10;
    EXPECT_TRUE(scan(ids).empty());
}

TEST_F(PackScannerTest, AnImagePointingBackwardsDoesNotLoop)
{
    /* The colour-table length wraps P round to before the image, so its
     * pixels end before it starts; the scan must still move on and end. */
    tim_spec back = tim_spec_for(TIM_8BIT, 2, 0);
    back.raw_clut_length = 0x100000000LL - 4096;
    bytes pack;
    tim_pack_place(pack, 0, image(TIM_8BIT, 2, 2));
    tim_pack_place(pack, 4096, tim_build(back));
    /* Its pixel block is read from the first image's header: 256 units
     * wide, one row; the search then starts at the sector after it. */
    EXPECT_EQ(scan(pack), (names{"face000.bmp", "face001.bmp"}));
}

} // namespace
