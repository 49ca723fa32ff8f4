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
    /* Modes 0 and 1 without the table bit, 3 (24-bit), 4 (mixed), 5-7,
     * whatever the reserved bits 4-31 hold. */
    for (uint32_t flags : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 11u, 12u, 13u, 14u, 15u, 0x48fe93u,
                           0x006FF560u, 0xFFFFFFF1u}) {
        tim_spec spec = indexed(TIM_8BIT, 1);
        spec.flags = flags;
        names made;
        EXPECT_EQ(read(tim_build(spec), -1, &made), -1) << flags;
        EXPECT_TRUE(made.empty()) << flags;
    }
}

/* Bits 4-31 are reserved: the image reads exactly as with them clear
 * (the flags of real files that carry junk there, for each mode). */
TEST_F(TimReaderTest, ReservedFlagBitsDecideNothing)
{
    struct { uint32_t junk; uint32_t clean; } cases[] = {
        {0x0048FE98, TIM_4BIT}, {0x006FF569, TIM_8BIT}, {0x0028F609, TIM_8BIT},
        {0x006FF562, TIM_16BIT}, {0x006FF58A, TIM_16BIT | 8}};
    for (auto c : cases) {
        tim_spec spec = tim_spec_for(c.clean, 3, 2);
        spec.clut_count = 2;
        out.renew();
        names clean_files;
        int clean_result = read(tim_build(spec), -1, &clean_files);
        std::vector<bytes> clean;
        for (auto &name : clean_files)
            clean.push_back(read_file(out.path(name)));
        spec.flags = c.junk;
        out.renew();
        names junk_files;
        EXPECT_EQ(read(tim_build(spec), -1, &junk_files), clean_result) << std::hex << c.junk;
        ASSERT_EQ(junk_files, clean_files) << std::hex << c.junk;
        for (size_t i = 0; i < clean.size(); i++)
            EXPECT_EQ(read_file(out.path(junk_files[i])), clean[i]) << junk_files[i];
    }
}

/* A 16-bit image whose table bit is set: the colour-table block is passed
 * over by its length, and the pixel block after it gives the image. */
TEST_F(TimReaderTest, SixteenBitImageAfterAColourTableBlock)
{
    tim_spec plain = tim_spec_for(TIM_16BIT, 3, 2);
    tim_spec with_block = plain;
    with_block.flags = TIM_16BIT | 8;
    with_block.clut_count = 3;
    names made;
    long end;
    bytes tim = tim_build(with_block);
    EXPECT_EQ(read(tim, 4, &made, &end), 5);
    ASSERT_EQ(made, names{"FOO004.bmp"});
    EXPECT_EQ(end, (long)tim.size());
    bytes ours = read_file(out.path("FOO004.bmp"));
    out.renew();
    read(tim_build(plain), 4, &made);
    EXPECT_EQ(ours, read_file(out.path("FOO004.bmp")));
}

/* A palette image without pixels is saved as the swatch of each table:
 * 256 pixels wide, one 16x16 square a colour in order; its table is the
 * image's own. A 16-bit one gives no file and keeps its number. */
TEST_F(TimReaderTest, ImagesWithoutPixels)
{
    for (uint32_t flags : {(uint32_t)TIM_4BIT, (uint32_t)TIM_8BIT}) {
        int entries = flags == TIM_4BIT ? 16 : 256;
        tim_spec spec = tim_spec_for(flags, 0, 0);
        spec.clut_count = 2;
        out.renew();
        names made;
        EXPECT_EQ(read(tim_build(spec), 3, &made), 5);
        ASSERT_EQ(made, (names{"FOO003.bmp", "FOO004.bmp"}));
        bytes f = read_file(out.path("FOO004.bmp"));
        unsigned offset = le32(f, 10);
        EXPECT_EQ(le32(f, 18), 256u);
        EXPECT_EQ(le32(f, 22), (unsigned long)entries);
        EXPECT_EQ(f.size(), offset + 256u * entries * (entries == 16 ? 1 : 2) / 2);
        /* The table: table 1's entries, as a table's always are. */
        EXPECT_EQ(memcmp(&f[54], g_palette, 4u * entries), 0);
        /* Pixel (x, y), rows stored bottom first: colour (y / 16) * 16 + x / 16. */
        unsigned row = entries == 16 ? 128 : 256;
        for (int y : {0, entries - 1}) {
            for (int x : {0, 17, 255}) {
                size_t at = offset + (size_t)(entries - 1 - y) * row;
                int index = entries == 16 ? (f[at + x / 2] >> (x % 2 ? 0 : 4)) & 15 : f[at + x];
                EXPECT_EQ(index, (y / 16) * 16 + x / 16) << x << "," << y;
            }
        }
    }
    out.renew();
    names made;
    EXPECT_EQ(read(tim_build(tim_spec_for(TIM_16BIT, 0, 7)), 3, &made), 4);
    EXPECT_TRUE(made.empty());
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

TEST_F(TimReaderTest, TablesAreReadFromTheColourTableBlockOnly)
{
    /* A colour-table block that holds two tables but claims 65,535: the
     * pixel block after them is not read as more tables. */
    tim_spec spec = indexed(TIM_4BIT, 2);
    spec.raw_clut_count = 65535;
    names made;
    EXPECT_EQ(read(tim_build(spec), -1, &made), 2);
    EXPECT_EQ(made, (names{"FOO000.bmp", "FOO001.bmp"}));
    /* A block a few bytes short of its last table still holds it. */
    spec = indexed(TIM_8BIT, 3);
    spec.raw_clut_length = 12 + 3 * 512 - 6;
    bytes tim = tim_build(spec);
    tim.erase(tim.begin() + 20 + 3 * 512 - 6, tim.begin() + 20 + 3 * 512);
    out.renew();
    EXPECT_EQ(read(tim, -1, &made), 3);
    EXPECT_EQ(made.size(), 3u);
}

} // namespace
