#include "image/tim_reader.h"

#include "cache/input_cache.h"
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

class TimReaderTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_run(); }

    /* Reads the image (behind lead filler bytes) as number in a converter
     * run; gives the result and the output files made. */
    int read(const bytes &tim, int number, names *made, long *end = nullptr,
             size_t lead = 0)
    {
        bytes file(lead, 0xEE);
        file.insert(file.end(), tim.begin(), tim.end());
        std::string path = in.write("FOO.tim", file);
        snprintf(out_path, sizeof out_path, "%s/", out.root().c_str());
        strcpy(in_name, "FOO");
        make_output_name(-1);
        FILE *s = cache_fopen(path.c_str(), "rb-");
        cache_fseek(s, (long)lead, SEEK_SET);
        int result = tim_read_image(s, number);
        if (end)
            *end = cache_ftell(s);
        cache_fclose(s);
        *made = list_folder(out.root());
        return result;
    }
    temp_folder in, out;
};

tim_spec indexed(uint32_t flags, int tables)
{
    tim_spec spec = tim_spec_for(flags, 3, 2);
    spec.clut_count = tables;
    return spec;
}

TEST_F(TimReaderTest, NumbersEachOutputImage)
{
    struct { const char *what; tim_spec spec; int number, result; names files; } cases[] = {
        {"one table, single file", indexed(TIM_8BIT, 1), -1, 1, {"FOO.bmp"}},
        {"three tables, single file", indexed(TIM_4BIT, 3), -1, 3,
         {"FOO000.bmp", "FOO001.bmp", "FOO002.bmp"}},
        {"no table counts as one", indexed(TIM_8BIT, 0), -1, 1, {"FOO.bmp"}},
        {"16-bit, single file", tim_spec_for(TIM_16BIT, 5, 2), -1, 0, {"FOO.bmp"}},
        {"16-bit in a pack", tim_spec_for(TIM_16BIT, 5, 2), 5, 6, {"FOO005.bmp"}},
        {"four tables in a pack", indexed(TIM_8BIT, 4), 5, 9,
         {"FOO005.bmp", "FOO006.bmp", "FOO007.bmp", "FOO008.bmp"}},
        {"no table in a pack", indexed(TIM_4BIT, 0), 5, 6, {"FOO005.bmp"}},
    };
    for (auto &c : cases) {
        out.renew();
        names made;
        EXPECT_EQ(read(tim_build(c.spec), c.number, &made), c.result) << c.what;
        EXPECT_EQ(made, c.files) << c.what;
    }
}

TEST_F(TimReaderTest, RefusesWhatItCannotRead)
{
    tim_spec wrong_id = indexed(TIM_8BIT, 1);
    wrong_id.raw_id = 0x11;
    tim_spec id_high = indexed(TIM_8BIT, 1);
    id_high.raw_id = 0x10010;
    tim_spec short_header = tim_spec_for(TIM_16BIT, 4, 4);
    short_header.truncate_at = 19;
    tim_spec too_wide = tim_spec_for(TIM_4BIT, 1025, 1);
    tim_spec too_wide_16 = tim_spec_for(TIM_16BIT, 1025, 1);
    tim_spec no_pixel_block = indexed(TIM_8BIT, 1);
    no_pixel_block.truncate_at = 20 + 512 + 10; /* the block's size cut off */
    tim_spec cases[] = {wrong_id, id_high, short_header, too_wide, too_wide_16, no_pixel_block};
    for (auto &spec : cases) {
        names made;
        EXPECT_EQ(read(tim_build(spec), -1, &made), -1);
        EXPECT_TRUE(made.empty());
    }
    for (uint32_t flags : {0u, 1u, 3u, 4u, 10u, 11u, 0x48fe98u}) {
        tim_spec spec = indexed(TIM_8BIT, 1);
        spec.flags = flags;
        names made;
        EXPECT_EQ(read(tim_build(spec), -1, &made), -1) << flags;
        EXPECT_TRUE(made.empty()) << flags;
    }
}

TEST_F(TimReaderTest, OnlyTheLowHalfOfTheFlagsCounts)
{
    tim_spec spec = tim_spec_for(0x00010008, 2, 1);
    names made;
    EXPECT_EQ(read(tim_build(spec), -1, &made), 1);
    ASSERT_EQ(made, names{"FOO.bmp"});
    EXPECT_EQ(le16(read_file(out.path("FOO.bmp")), 28), 4u);
}

TEST_F(TimReaderTest, TheWidestRowsAreReadWhole)
{
    struct { uint32_t flags; int pixels; } cases[] = {
        {TIM_4BIT, 4096}, {TIM_8BIT, 2048}, {TIM_16BIT, 1024}};
    for (auto c : cases) {
        out.renew();
        names made;
        long end;
        bytes tim = tim_build(tim_spec_for(c.flags, 1024, 2)); /* 1024 units */
        EXPECT_NE(read(tim, -1, &made, &end), -1);
        EXPECT_EQ(end, (long)tim.size());
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(le32(read_file(out.path(made[0])), 18), (unsigned long)c.pixels);
    }
}

TEST_F(TimReaderTest, ColourEntriesBecomeEightBitChannels)
{
    tim_spec spec = tim_spec_for(TIM_4BIT, 1, 1);
    spec.clut = {0x7FFF, 0x0001, 0x8000, 0x03E0, 0x7C00, 0xFFFF};
    spec.clut.resize(16, 0);
    names made;
    read(tim_build(spec), -1, &made);
    const unsigned char expected[6][4] = {
        {255, 255, 255, 0}, {0, 0, 8, 0}, {0, 0, 0, 0}, {0, 255, 0, 0},
        {255, 0, 0, 0}, {255, 255, 255, 0}};
    EXPECT_EQ(memcmp(g_palette, expected, sizeof expected), 0);
    bytes f = read_file(out.path("FOO.bmp"));
    EXPECT_EQ(memcmp(&f[54], expected, sizeof expected), 0);
}

TEST_F(TimReaderTest, TheEntryCountFieldIsIgnored)
{
    tim_spec spec = indexed(TIM_4BIT, 2);
    spec.raw_clut_entries = 256;
    names made;
    EXPECT_EQ(read(tim_build(spec), -1, &made), 2);
    EXPECT_EQ(made.size(), 2u);
}

TEST_F(TimReaderTest, StreamEndsAfterThePixelsOfTheImage)
{
    bytes first = tim_build(indexed(TIM_8BIT, 2));
    bytes second = tim_build(tim_spec_for(TIM_16BIT, 2, 2));
    bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    names made;
    long end;
    read(both, -1, &made, &end, 100);
    EXPECT_EQ(end, 100 + (long)first.size());
    EXPECT_EQ(made.size(), 2u); /* the second image is not read */
}

TEST_F(TimReaderTest, TablesCutShortAreBlackAndTablesPastTheEndAreNoImage)
{
    /* A colour-table block that claims 65,535 tables in a file holding two:
     * a table the file does not reach gives no image. */
    tim_spec spec = indexed(TIM_4BIT, 2);
    spec.raw_clut_count = 65535;
    bytes tim = tim_build(spec);
    /* Tables 0 and 1, then the pixel block's bytes read as a third table,
     * cut short by the end of the file (its missing entries black). */
    ASSERT_EQ(tim.size(), 20u + 2 * 32 + 12 + 12);
    names made;
    EXPECT_EQ(read(tim, -1, &made), 3);
    EXPECT_EQ(made, (names{"FOO000.bmp", "FOO001.bmp", "FOO002.bmp"}));
    bytes third = read_file(out.path("FOO002.bmp"));
    const unsigned char black[4] = {0, 0, 0, 0};
    EXPECT_EQ(memcmp(&third[54 + 4 * 12], black, 4), 0); /* entry 12: past the end */
}

} // namespace
