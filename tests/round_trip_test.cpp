/* The round trip's rules: the origin record's text both ways, TIM images
 * made from pictures (palettes kept whole, colours counted and reduced,
 * the frame buffer's bounds, the record's layout kept only while the
 * pictures fit it), and the pictures of one image's tables grouped. The
 * whole trip through real files is tests/e2e/test_round_trip.py. */
#include "roundtrip/origin_record.h"
#include "roundtrip/picture_groups.h"
#include "roundtrip/tim_from_pictures.h"
#include "tools/tim_writer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

unsigned le16(const std::vector<unsigned char> &b, size_t at)
{
    return b[at] | b[at + 1] << 8;
}

uint32_t le32(const std::vector<unsigned char> &b, size_t at)
{
    return le16(b, at) | (uint32_t)le16(b, at + 2) << 16;
}

/* The 8-bit value grelvo writes for a 5-bit channel. */
unsigned char expanded(unsigned c)
{
    return (unsigned char)(c * 255 / 31);
}

/* The picture grelvo writes (with --alpha=stp) of TIM colour c. */
picture_colour colour_of(uint16_t c)
{
    unsigned char alpha = c == 0 ? 0 : c == 0x8000 ? 255 : (c & 0x8000) ? 254 : 255;
    return picture_colour{expanded(c & 31), expanded(c >> 5 & 31), expanded(c >> 10 & 31), alpha};
}

input_picture indexed_picture(uint32_t width, uint32_t height, std::vector<uint16_t> palette,
                              unsigned used, const char *path = "p.png")
{
    input_picture p;
    p.path = path;
    p.width = width;
    p.height = height;
    p.indexed = true;
    for (uint16_t c : palette)
        p.palette.push_back(colour_of(c));
    for (size_t i = 0; i < (size_t)width * height; i++)
        p.pixels.push_back((unsigned char)(i * 7 % used));
    return p;
}

/* An RGB picture of distinct colours: pixel i has the TIM colour i + 1
 * (so colours counts them). */
input_picture rgb_picture(uint32_t width, uint32_t height, unsigned colours)
{
    input_picture p;
    p.path = "rgb.png";
    p.width = width;
    p.height = height;
    for (size_t i = 0; i < (size_t)width * height; i++) {
        picture_colour c = colour_of((uint16_t)(i % colours + 1));
        p.pixels.insert(p.pixels.end(), {c.red, c.green, c.blue, c.alpha});
    }
    return p;
}

/* -- the record's text */

origin_record full_record()
{
    origin_record r;
    r.file = "disc 1/%game\xe3\x81\x8b.bin\n";
    r.offset = 0x1234567890ULL;
    r.raw_cd = true;
    r.flags = 0x0048FE99;
    r.table = 2;
    r.tables = 3;
    r.clut_length = 12 + 3 * 512 + 6;
    r.clut_x = 16;
    r.clut_y = 500;
    r.clut_entries = 256;
    r.clut_count = 65535;
    r.pixel_length = 12 + 2 * 8 * 4 + 2;
    r.pixel_x = 1000;
    r.pixel_y = 511;
    r.pixel_width = 8;
    r.pixel_height = 4;
    r.clut_rest = {0, 0xAB, 0xFF, 1, 2, 3};
    r.pixel_rest = {0xEE, 0};
    r.rest_missing = 70000;
    r.held = 100;
    r.alpha = "stp";
    return r;
}

TEST(OriginRecord, TextGivesTheRecordBack)
{
    origin_record plain;
    plain.flags = 2;
    plain.pixel_length = 12 + 2 * 3 * 2;
    plain.pixel_width = 3;
    plain.pixel_height = 2;
    for (const origin_record &r : {full_record(), plain}) {
        std::string text = origin_text(r), why;
        origin_record back;
        ASSERT_TRUE(origin_parse(text, &back, &why)) << why << "\n" << text;
        EXPECT_EQ(origin_text(back), text);
        EXPECT_EQ(back.file, r.file);
        EXPECT_EQ(back.clut_rest, r.clut_rest);
        EXPECT_EQ(back.held, r.held);
        /* Line-oriented, printable ASCII: every line "name value". */
        for (unsigned char c : text)
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << (int)c;
    }
    /* Without the colour-table flag no clut- line is written or wanted. */
    EXPECT_EQ(origin_text(plain).find("clut-"), std::string::npos);
    EXPECT_NE(origin_text(full_record()).find("file disc 1/%25game%E3%81%8B.bin%0A\n"),
              std::string::npos);
}

TEST(OriginRecord, TextsRefused)
{
    const std::string good = origin_text(full_record());
    auto without = [&](const char *name) {
        std::string t = "\n" + good;
        size_t at = t.find(std::string("\n") + name + " ");
        size_t end = t.find('\n', at + 1);
        return t.erase(at, end - at).substr(1);
    };
    auto with = [&](const char *name, const char *value) {
        return without(name) + name + " " + value + "\n";
    };
    struct refused {
        std::string text;
        const char *why;
    } cases[] = {
        {without("offset"), "no line \"offset\""},
        {without("clut-x"), "no line \"clut-x\""},
        {with("flags", "9"), "\"flags 9\""},
        {with("table", "3"), "table 3 of 3"},
        {with("pixel-x", "65536"), "\"pixel-x 65536\""},
        {with("clut-rest", "0g"), "\"clut-rest 0g\""},
        {with("format", "2"), "\"format 2\""},
    };
    for (const refused &r : cases) {
        origin_record back;
        std::string why;
        EXPECT_FALSE(origin_parse(r.text, &back, &why)) << r.text;
        EXPECT_NE(why.find(r.why), std::string::npos) << why;
    }
    /* A line of a later version is passed over. */
    origin_record back;
    std::string why;
    EXPECT_TRUE(origin_parse(good + "sector-map 1 2 3\n", &back, &why)) << why;
}

/* -- TIM images from pictures */

TEST(TimFromPictures, IndexedPictureKeepsItsWholePalette)
{
    std::vector<uint16_t> palette;
    for (unsigned i = 0; i < 16; i++)
        palette.push_back((uint16_t)(i == 5 ? 0x8000 : i == 9 ? 0 : 0x8000 | (i * 0x0421)));
    input_picture p = indexed_picture(8, 2, palette, 3);
    tim_made made;
    std::string why;
    ASSERT_TRUE(tim_from_pictures({&p}, nullptr, tim_choices(), &made, &why)) << why;
    const std::vector<unsigned char> &tim = made.bytes;
    ASSERT_EQ(made.bpp, 4);
    ASSERT_EQ(tim.size(), 8u + 12 + 32 + 12 + 8u);
    EXPECT_EQ(le32(tim, 4), 8u);
    EXPECT_EQ(le32(tim, 8), 12u + 32);
    EXPECT_EQ(le16(tim, 16), 16u);
    EXPECT_EQ(le16(tim, 18), 1u);
    for (unsigned i = 0; i < 16; i++)
        EXPECT_EQ(le16(tim, 20 + 2 * i), palette[i]) << i;
    /* Two pixels a byte, the left one low. */
    EXPECT_EQ(tim[64], (unsigned char)(p.pixels[0] | p.pixels[1] << 4));
    EXPECT_EQ(tim[65], (unsigned char)(p.pixels[2] | p.pixels[3] << 4));
}

TEST(TimFromPictures, ColoursCountedAndReduced)
{
    tim_choices eight;
    eight.bpp = 8;
    std::string why;
    tim_made made;
    /* 256 colours fit, each its own entry, in the order they come. */
    input_picture fits = rgb_picture(32, 16, 256);
    ASSERT_TRUE(tim_from_pictures({&fits}, nullptr, eight, &made, &why)) << why;
    EXPECT_EQ(le16(made.bytes, 20), 1u);
    EXPECT_EQ(le16(made.bytes, 20 + 2 * 255), 256u);
    EXPECT_EQ(made.bytes[20 + 512 + 12 + 255], 255);
    /* 300 do not: the count and the way out. */
    input_picture many = rgb_picture(30, 20, 300);
    EXPECT_FALSE(tim_from_pictures({&many}, nullptr, eight, &made, &why));
    EXPECT_NE(why.find("it has 300 colours and a 8-bit TIM image holds 256: --quantise"),
              std::string::npos) << why;
    /* --quantise alone makes an 8-bit image; the transparent pixels keep
     * colour 0x0000, and only they take it. */
    for (size_t i = 0; i < 40; i++)
        many.pixels[4 * i + 3] = 0;
    tim_choices quantise;
    quantise.quantise = true;
    ASSERT_TRUE(tim_from_pictures({&many}, nullptr, quantise, &made, &why)) << why;
    ASSERT_EQ(made.bpp, 8);
    ASSERT_EQ(made.bytes.size(), 8u + 12 + 512 + 12 + 600);
    for (size_t i = 0; i < 600; i++) {
        uint16_t colour = (uint16_t)le16(made.bytes, 20 + 2 * made.bytes[8 + 12 + 512 + 12 + i]);
        EXPECT_EQ(colour == 0, i < 40) << i;
    }
}

TEST(TimFromPictures, Refusals)
{
    std::vector<uint16_t> grey(16, 0x4210);
    input_picture narrow = indexed_picture(30, 2, grey, 16);
    input_picture wide = rgb_picture(1025, 1, 2);
    input_picture small = rgb_picture(64, 4, 2);
    input_picture table0 = indexed_picture(8, 2, grey, 3, "t0.png");
    input_picture table1 = indexed_picture(8, 2, grey, 4, "t1.png");
    auto at = [](unsigned x, unsigned y, bool clut) {
        tim_choices c;
        (clut ? c.clut_given : c.org_given) = true;
        (clut ? c.clut_x : c.org_x) = x;
        (clut ? c.clut_y : c.org_y) = y;
        return c;
    };
    struct refused {
        const char *what;
        std::vector<const input_picture *> pictures;
        tim_choices choices;
        const char *why;
    } cases[] = {
        {"30 pixels at 4 bits", {&narrow}, tim_choices(), "30 pixels is not"},
        {"1025 units", {&wide}, tim_choices(), "larger than the 1024x512 frame buffer"},
        {"x 1024", {&small}, at(1024, 0, false), "lies outside the 1024x512 frame buffer"},
        {"y 512", {&small}, at(0, 512, false), "lies outside"},
        {"ending past the edge", {&small}, at(1000, 0, false), "reaches 1064,4"},
        {"a table off the grid", {&table0}, at(8, 0, true), "a multiple of 16"},
        {"a table past the edge", {&table0}, at(1016, 0, true), "reaches 1032,1"},
        {"tables with other pixels", {&table0, &table1}, tim_choices(), "hold other pixels"},
        {"tables for 16 bits", {&small, &small}, tim_choices(), "no colour tables"},
    };
    for (const refused &r : cases) {
        tim_made made;
        std::string why;
        EXPECT_FALSE(tim_from_pictures(r.pictures, nullptr, r.choices, &made, &why)) << r.what;
        EXPECT_NE(why.find(r.why), std::string::npos) << r.what << ": " << why;
    }
}

/* A TIM image of the fixture writer's, its record as grelvo's reader
 * makes it, and the picture grelvo writes of its table. */
struct written_image {
    std::vector<unsigned char> bytes;
    origin_record record;
    input_picture table;
};

written_image written_8bit(unsigned x, unsigned y)
{
    tim_spec spec = tim_spec_for(TIM_8BIT, 4, 3);
    spec.seed = 11;
    written_image w;
    w.bytes = tim_build(spec);
    w.record.flags = TIM_8BIT;
    w.record.clut_length = le32(w.bytes, 8);
    w.record.clut_x = le16(w.bytes, 12);
    w.record.clut_y = le16(w.bytes, 14);
    w.record.clut_entries = 256;
    w.record.clut_count = 1;
    size_t p = 8 + w.record.clut_length;
    /* The writer's image, moved to x, y. */
    w.bytes[p + 4] = (unsigned char)x;
    w.bytes[p + 5] = (unsigned char)(x >> 8);
    w.bytes[p + 6] = (unsigned char)y;
    w.bytes[p + 7] = (unsigned char)(y >> 8);
    w.record.pixel_length = le32(w.bytes, p);
    w.record.pixel_x = x;
    w.record.pixel_y = y;
    w.record.pixel_width = 4;
    w.record.pixel_height = 3;
    std::vector<uint16_t> palette;
    for (unsigned i = 0; i < 256; i++)
        palette.push_back((uint16_t)le16(w.bytes, 20 + 2 * i));
    w.table = indexed_picture(8, 3, palette, 1);
    w.table.pixels.assign(w.bytes.begin() + (long)p + 12, w.bytes.end());
    return w;
}

TEST(TimFromPictures, RecordKeptWhileThePicturesFitIt)
{
    /* Placed past the right edge, as real files place images: its own
     * place is kept, and the bytes are the writer's. */
    written_image w = written_8bit(1022, 0);
    tim_made made;
    std::string why;
    ASSERT_TRUE(tim_from_pictures({&w.table}, &w.record, tim_choices(), &made, &why)) << why;
    EXPECT_EQ(made.bytes, w.bytes);
    EXPECT_TRUE(made.notes.empty());
    /* Bytes of the blocks that no picture carries come back from the
     * record, reserved flag bits too. */
    w.record.flags |= 0x00480000;
    w.bytes[6] = 0x48;
    w.record.clut_length += 4;
    w.bytes[8] += 4;
    w.record.clut_rest = {1, 2, 3, 4};
    w.bytes.insert(w.bytes.begin() + 20 + 512, {1, 2, 3, 4});
    w.record.pixel_length += 2;
    w.bytes[8 + w.record.clut_length] += 2;
    w.record.pixel_rest = {9, 8};
    w.bytes.insert(w.bytes.end(), {9, 8});
    ASSERT_TRUE(tim_from_pictures({&w.table}, &w.record, tim_choices(), &made, &why)) << why;
    EXPECT_EQ(made.bytes, w.bytes);
    /* Another size: the lengths its data needs, and the edge is checked. */
    input_picture taller = w.table;
    taller.height = 6;
    taller.pixels.assign(8 * 6, 1);
    EXPECT_FALSE(tim_from_pictures({&taller}, &w.record, tim_choices(), &made, &why));
    EXPECT_NE(why.find("reaches 1026,6"), std::string::npos) << why;
    w.record.pixel_x = 0;
    ASSERT_TRUE(tim_from_pictures({&taller}, &w.record, tim_choices(), &made, &why)) << why;
    EXPECT_EQ(le32(made.bytes, 4), (uint32_t)TIM_8BIT);
    EXPECT_EQ(le32(made.bytes, 8), 12u + 512);
    EXPECT_EQ(le32(made.bytes, 8 + 12 + 512), 12u + 2 * 4 * 6);
    ASSERT_EQ(made.notes.size(), 1u);
    EXPECT_NE(made.notes[0].find("not its record's"), std::string::npos);
}

/* -- the pictures of one image's tables */

TEST(PictureGroups, TablesOfOneImage)
{
    written_image w = written_8bit(0, 0);
    w.record.tables = 3;
    auto table = [&](unsigned t, const char *path) {
        input_picture p = w.table;
        p.path = path;
        origin_record r = w.record;
        r.table = t;
        p.origin = origin_text(r);
        return p;
    };
    input_picture alone = indexed_picture(4, 1, {0}, 1, "alone.png");
    std::vector<input_picture> given = {table(2, "x_2.png"), alone, table(0, "x.png"),
                                        table(1, "x_1.png")};
    std::vector<picture_group> groups = group_pictures(given);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].refusal, "");
    ASSERT_EQ(groups[0].tables.size(), 3u);
    EXPECT_EQ(groups[0].tables[0]->path, "x.png");
    EXPECT_EQ(groups[0].tables[2]->path, "x_2.png");
    EXPECT_FALSE(groups[1].has_record);

    std::vector<input_picture> short_one = {table(2, "x_2.png"), table(0, "x.png")};
    groups = group_pictures(short_one);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_NE(groups[0].refusal.find("(missing: table 1)"), std::string::npos)
        << groups[0].refusal;
    std::vector<input_picture> twice = {table(0, "x.png"), table(1, "x_1.png"),
                                        table(1, "y_1.png"), table(2, "x_2.png")};
    groups = group_pictures(twice);
    EXPECT_NE(groups[0].refusal.find("x_1.png and y_1.png are both its table 1"),
              std::string::npos) << groups[0].refusal;
}

} // namespace
