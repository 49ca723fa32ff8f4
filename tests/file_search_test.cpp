/* The search of any file: the header test, the identifier search, the
 * window over a file or a raw CD image's user data, and whole searches
 * whose files must equal, byte for byte, those of each image read alone. */
#include "cache/input_cache.h"
#include "cache/scan_window.h"
#include "driver/run_state.h"
#include "image/file_search.h"
#include "image/output_names.h"
#include "image/tim_reader.h"
#include "image/tim_search.h"
#include "tests/test_support.h"
#include "tools/raw_cd.h"
#include "tools/tim_writer.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Width counts 16-bit units, not pixels: 3 units are 12 pixels at 4 bits and 6 at 8 bits. Tables
// is the number of colour tables, 0 for an image without a table block.
bytes image(uint32_t flags, int width, int height, int tables = 1, uint32_t seed = 1)
{
    tim_spec spec = tim_spec_for(flags, width, height);
    spec.clut_count = tables;
    spec.seed = seed;
    return tim_build(spec);
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every host and a
// failure can be repeated.
bytes random_bytes(size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    bytes out(count);
    for (auto &b : out)
        b = (unsigned char)generator();
    return out;
}

// Stores low byte first, in place; both bytes must already exist in data.
void put16(bytes &data, size_t at, unsigned value)
{
    data[at] = (unsigned char)value;
    data[at + 1] = (unsigned char)(value >> 8);
}

void put32(bytes &data, size_t at, unsigned long value)
{
    put16(data, at, value & 0xFFFF);
    put16(data, at + 2, (value >> 16) & 0xFFFF);
}

enum tim_search_verdict verdict_of(const bytes &data, tim_search_header *head)
{
    return tim_search_test(data.data(), data.size(), head);
}

/* -- the header test */

struct header_case {
    const char *what;
    void (*change)(bytes &tim);
    enum tim_search_verdict verdict;
    unsigned inexact;                /* IMAGE: the forms said */
    enum tim_search_refusal refusal; /* NONE: why */
};

/* Offsets in the 8-bit image of 4x2 units and 2 tables: its colour-table
 * block at 8, 2 x 256 entries (length 1036), so its pixel block at 1044,
 * 16 bytes of pixels. */
enum { PIXELS = 8 + 12 + 2 * 2 * 256, PIXEL_EXACT = 12 + 2 * 4 * 2 };

void set_pixel_length(bytes &t, unsigned long length)
{
    put32(t, PIXELS, length);
}

/* The writers' length forms and the fields around them, on that image. */
const header_case header_cases[] = {
    {"as written", [](bytes &) {}, TIM_SEARCH_IMAGE, 0, TIM_SEARCH_NOT_CLOSE},
    {"reserved flag bits, as real files have", [](bytes &t) { put32(t, 4, 0x0048FE09); },
     TIM_SEARCH_IMAGE, 0, TIM_SEARCH_NOT_CLOSE},
    /* Without the table bit the table block is the pixel block: 256 x 2
     * units, as sound as any; but only with the reserved bits clear. */
    {"flags 1: 8-bit without a colour table", [](bytes &t) { put32(t, 4, 1); },
     TIM_SEARCH_IMAGE, 0, TIM_SEARCH_NOT_CLOSE},
    {"flags 0x11: the same with a reserved bit", [](bytes &t) { put32(t, 4, 0x11); },
     TIM_SEARCH_NONE, 0, TIM_SEARCH_NOT_CLOSE},
    {"flags 0x100: 4-bit without a table, a reserved bit", [](bytes &t) { put32(t, 4, 0x100); },
     TIM_SEARCH_NONE, 0, TIM_SEARCH_NOT_CLOSE},
    {"flags 0xC: mixed mode", [](bytes &t) { put32(t, 4, 0xC); }, TIM_SEARCH_NONE, 0,
     TIM_SEARCH_NOT_CLOSE},
    {"flags 0xB: 24-bit with a table block", [](bytes &t) { put32(t, 4, 0xB); },
     TIM_SEARCH_IMAGE, 0, TIM_SEARCH_NOT_CLOSE},
    {"flags 0xD: mode 5", [](bytes &t) { put32(t, 4, 0xD); }, TIM_SEARCH_NONE, 0,
     TIM_SEARCH_NOT_CLOSE},
    {"identifier's high half", [](bytes &t) { put16(t, 2, 1); }, TIM_SEARCH_NONE, 0,
     TIM_SEARCH_NOT_CLOSE},
    {"table block padded by the slack, 4 bytes",
     [](bytes &t) {
         t.insert(t.begin() + PIXELS, 4, 0);
         put32(t, 8, 1036 + 4);
     },
     TIM_SEARCH_IMAGE, TIM_SEARCH_TABLE_PADDED, TIM_SEARCH_NOT_CLOSE},
    {"table block padded by 5 bytes, one past the slack",
     [](bytes &t) {
         t.insert(t.begin() + PIXELS, 5, 0);
         put32(t, 8, 1036 + 5);
     },
     TIM_SEARCH_NONE, 0, TIM_SEARCH_TABLE_LENGTH},
    {"table block 4 bytes longer, unpadded: its pixel block looked for 4 bytes on",
     [](bytes &t) { put32(t, 8, 1036 + 4); }, TIM_SEARCH_NONE, 0, TIM_SEARCH_PIXEL_BLOCK},
    {"table block 2 bytes short", [](bytes &t) { put32(t, 8, 1034); }, TIM_SEARCH_NONE, 0,
     TIM_SEARCH_TABLE_LENGTH},
    {"table x 1023", [](bytes &t) { put16(t, 12, 1023); }, TIM_SEARCH_IMAGE, 0,
     TIM_SEARCH_NOT_CLOSE},
    {"table x 1024", [](bytes &t) { put16(t, 12, 1024); }, TIM_SEARCH_NONE, 0,
     TIM_SEARCH_NOT_CLOSE},
    {"table y 511", [](bytes &t) { put16(t, 14, 511); }, TIM_SEARCH_IMAGE, 0,
     TIM_SEARCH_NOT_CLOSE},
    {"table y 512", [](bytes &t) { put16(t, 14, 512); }, TIM_SEARCH_NONE, 0,
     TIM_SEARCH_NOT_CLOSE},
    {"no tables, 256 entries", [](bytes &t) { put16(t, 18, 0); }, TIM_SEARCH_NONE, 0,
     TIM_SEARCH_NOT_CLOSE},
    {"entries and count 0, the length two 256-colour tables",
     [](bytes &t) { put32(t, 16, 0); }, TIM_SEARCH_IMAGE, TIM_SEARCH_TABLE_COUNT_ZERO,
     TIM_SEARCH_NOT_CLOSE},
    {"entries and count 0, the length no whole table",
     [](bytes &t) {
         t.insert(t.begin() + PIXELS, 2, 0);
         put32(t, 8, 1036 + 2);
         put32(t, 16, 0);
     },
     TIM_SEARCH_NONE, 0, TIM_SEARCH_NOT_CLOSE},
    {"pixel block padded by 2", [](bytes &t) { set_pixel_length(t, PIXEL_EXACT + 2); },
     TIM_SEARCH_IMAGE, TIM_SEARCH_PIXEL_PADDED, TIM_SEARCH_NOT_CLOSE},
    {"pixel block without its head in its length",
     [](bytes &t) { set_pixel_length(t, PIXEL_EXACT - 12); }, TIM_SEARCH_IMAGE,
     TIM_SEARCH_PIXEL_HEADLESS, TIM_SEARCH_NOT_CLOSE},
    {"pixel block of a junk length after an exact table",
     [](bytes &t) { set_pixel_length(t, 268); }, TIM_SEARCH_IMAGE, TIM_SEARCH_PIXEL_OTHER,
     TIM_SEARCH_NOT_CLOSE},
    {"pixel block of a junk length after a padded table",
     [](bytes &t) {
         t.insert(t.begin() + PIXELS, 4, 0);
         put32(t, 8, 1036 + 4);
         put32(t, PIXELS + 4, 268);
     },
     TIM_SEARCH_NONE, 0, TIM_SEARCH_PIXEL_LENGTH},
    {"pixel block height 0: a palette image", [](bytes &t) { put16(t, PIXELS + 10, 0); },
     TIM_SEARCH_IMAGE, TIM_SEARCH_PIXEL_OTHER, TIM_SEARCH_NOT_CLOSE},
    {"pixel block y 512", [](bytes &t) { put16(t, PIXELS + 6, 512); }, TIM_SEARCH_NONE, 0,
     TIM_SEARCH_PIXEL_BLOCK},
    {"pixel block 1025 units wide", [](bytes &t) { put16(t, PIXELS + 8, 1025); },
     TIM_SEARCH_NONE, 0, TIM_SEARCH_PIXEL_BLOCK},
};

TEST(TimSearchTest, TakesTheLengthsRealWritersLeaveAndNothingLooser)
{
    for (const header_case &c : header_cases) {
        bytes tim = image(TIM_8BIT, 4, 2, 2);
        c.change(tim);
        tim_search_header head;
        ASSERT_EQ(verdict_of(tim, &head), c.verdict) << c.what;
        if (c.verdict == TIM_SEARCH_IMAGE) {
            EXPECT_EQ(head.inexact, c.inexact) << c.what;
            /* The image ends at its pixels' end, wherever its length says. */
            unsigned long pixel_block = 8 + (head.has_table_block ? head.table.length : 0);
            unsigned long pixel_end =
                pixel_block + tim_search_exact_length(head.pixel.w, head.pixel.h);
            EXPECT_EQ(head.length, pixel_end + (c.inexact & TIM_SEARCH_PIXEL_PADDED ? 2 : 0))
                << c.what;
        } else {
            EXPECT_EQ(head.refusal, c.refusal) << c.what;
        }
    }
}

/* Without a colour-table block the pixel block's length and the flags
 * word alone hold the image together: the slack to its limit and not one
 * byte more, the headless form only at 16 and 24 bits, and neither where
 * the flags' reserved bits are set (programs' tables pass otherwise). */
TEST(TimSearchTest, APixelBlockAloneHasOnlyTheSlackAndTheHeadlessForm)
{
    const uint32_t reserved16 = 0x00480002, reserved24 = 0x00080003;
    struct {
        uint32_t flags;
        long change; /* from 12 + 2 w h */
        enum tim_search_verdict verdict;
        unsigned inexact;
    } lengths[] = {{TIM_16BIT, 0, TIM_SEARCH_IMAGE, 0},
                   {TIM_16BIT, TIM_SEARCH_SLACK, TIM_SEARCH_IMAGE, TIM_SEARCH_PIXEL_PADDED},
                   {TIM_16BIT, TIM_SEARCH_SLACK + 1, TIM_SEARCH_NONE, 0},
                   {TIM_16BIT, -12, TIM_SEARCH_IMAGE, TIM_SEARCH_PIXEL_HEADLESS},
                   {TIM_16BIT, -11, TIM_SEARCH_NONE, 0},
                   {TIM_16BIT, -13, TIM_SEARCH_NONE, 0},
                   {TIM_16BIT, -2, TIM_SEARCH_NONE, 0},
                   {3, -12, TIM_SEARCH_IMAGE, TIM_SEARCH_PIXEL_HEADLESS},
                   {reserved16, 0, TIM_SEARCH_IMAGE, 0},
                   {reserved16, 1, TIM_SEARCH_NONE, 0},
                   {reserved16, -12, TIM_SEARCH_NONE, 0},
                   {reserved24, TIM_SEARCH_SLACK, TIM_SEARCH_NONE, 0},
                   {0, TIM_SEARCH_SLACK, TIM_SEARCH_IMAGE, TIM_SEARCH_PIXEL_PADDED},
                   {0, -12, TIM_SEARCH_NONE, 0},
                   {1, -12, TIM_SEARCH_NONE, 0}};
    for (const auto &l : lengths) {
        bytes tim = image(l.flags, 5, 3, 0);
        tim.resize(tim.size() + 8, 0);
        put32(tim, 8, (unsigned long)(12 + 2 * 5 * 3 + l.change));
        tim_search_header head;
        ASSERT_EQ(verdict_of(tim, &head), l.verdict) << l.flags << " " << l.change;
        if (l.verdict == TIM_SEARCH_IMAGE)
            EXPECT_EQ(head.inexact, l.inexact) << l.flags << " " << l.change;
        else
            EXPECT_EQ(head.refusal, TIM_SEARCH_NOT_CLOSE) << l.flags << " " << l.change;
    }
    /* No rows: a 16-bit image without pixels is no image, nor a 4-bit or
     * 8-bit one without a colour table (it has nothing to show). */
    for (uint32_t flags : {(uint32_t)TIM_16BIT, 0u, 1u}) {
        bytes empty = image(flags, 5, 3, 0);
        put16(empty, 18, 0);
        put32(empty, 8, 12);
        tim_search_header head;
        EXPECT_EQ(verdict_of(empty, &head), TIM_SEARCH_NONE) << flags;
    }
}

TEST(TimSearchTest, GivesTheImageAndWhatItIs)
{
    struct {
        uint32_t flags;
        int w, h, tables, mode;
        unsigned width;
    } kinds[] = {{TIM_4BIT, 3, 5, 1, 0, 12}, {TIM_8BIT, 3, 5, 3, 1, 6},
                 {TIM_16BIT, 7, 2, 0, 2, 7}, {3, 6, 2, 0, 3, 4}, {3, 5, 2, 0, 3, 3},
                 {0xB, 3, 1, 2, 3, 2}, {0, 3, 5, 0, 0, 12}, {1, 3, 5, 0, 1, 6}};
    for (const auto &k : kinds) {
        bytes tim = image(k.flags, k.w, k.h, k.tables);
        tim_search_header head;
        ASSERT_EQ(verdict_of(tim, &head), TIM_SEARCH_IMAGE) << k.flags;
        EXPECT_EQ(head.length, tim.size());
        EXPECT_EQ(head.mode, k.mode);
        EXPECT_EQ(head.width, k.width);
        EXPECT_EQ(head.height, (unsigned)k.h);
        EXPECT_EQ(head.tables, (unsigned)k.tables);
        EXPECT_EQ(head.inexact, 0u);
    }
}

TEST(TimSearchTest, AsksForThePixelBlockHeadBehindTheTables)
{
    bytes tim = image(TIM_8BIT, 4, 2, 2);
    tim_search_header head;
    // The first 20 bytes are the 8 of the file's head and the 12 of the table block's. Only with
    // the latter can the place of the pixel block be worked out, so the test asks in two steps.
    EXPECT_EQ(tim_search_test(tim.data(), 19, &head), TIM_SEARCH_MORE);
    EXPECT_EQ(head.needed, 20u);
    EXPECT_EQ(tim_search_test(tim.data(), PIXELS + 11, &head), TIM_SEARCH_MORE);
    EXPECT_EQ(head.needed, (unsigned long)PIXELS + 12);
    // The head of the pixel block is enough for a verdict although none of its pixels are in the
    // buffer. A caller must therefore compare head.length with the bytes it really has.
    EXPECT_EQ(tim_search_test(tim.data(), PIXELS + 12, &head), TIM_SEARCH_IMAGE);
}

TEST(TimSearchTest, TheLargestImageFitsTheBound)
{
    bytes tim = image(TIM_16BIT, 1024, 512, 0);
    // This must come before the memcpy below, which carries the changed flags into the new file.
    // 0xA is 16-bit (2) with the table bit (8).
    put32(tim, 4, 0xA); /* a colour-table block of 1024 x 512 entries in front */
    tim_search_header head;
    bytes clut(8 + 12 + 2 * 1024 * 512, 0);
    memcpy(clut.data(), tim.data(), 8);
    put32(clut, 8, 12 + 2UL * 1024 * 512);
    put16(clut, 16, 1024);
    put16(clut, 18, 512);
    // Appends the pixel block without the 8 bytes of file head already copied. The total is 8 + 2
    // x (12 + 1048576) = 2097184 bytes.
    clut.insert(clut.end(), tim.begin() + 8, tim.end());
    ASSERT_EQ(verdict_of(clut, &head), TIM_SEARCH_IMAGE);
    EXPECT_EQ(head.length, clut.size());
    EXPECT_LE(head.length, TIM_SEARCH_IMAGE_MAX);
}

/* -- the identifier search */

/* The first place (every byte, or every boundary) whose four bytes are
 * 10 00 00 00, found the slow way; the places tested when there is none. */
unsigned long first_id(const bytes &data, unsigned long count, unsigned step)
{
    unsigned long places = step == 1 ? (count < 4 ? 0 : count - 3) : count;
    for (unsigned long at = 0; at < places; at += step)
        if (memcmp(data.data() + at, "\x10\0\0\0", 4) == 0)
            return at;
    return places;
}

/* Random bytes, or mostly zeros (the every-byte search's filter then
 * passes every step), with near misses and, most often, one identifier. */
bytes id_field(unsigned seed)
{
    bytes data = random_bytes(4096 + 7 * seed, seed);
    if (seed % 2)
        for (size_t i = 0; i < data.size(); i++)
            data[i] = i % 61 == 0 ? 0x10 : i % 97 == 0 ? 1 : 0;
    for (size_t at = 1 + seed % 3; at + 4 < data.size(); at += 89)
        memcpy(data.data() + at, "\x10\0\0\x01", 4);
    if (seed % 5 != 0) /* one in five has none at all */
        memcpy(data.data() + (seed * 373) % (data.size() - 4), "\x10\0\0\0", 4);
    return data;
}

TEST(TimSearchFindTest, EveryWayFindsTheFirstIdentifier)
{
    for (unsigned seed = 1; seed <= 60; seed++) {
        bytes data = id_field(seed);
        unsigned long count = data.size();
        unsigned long any = first_id(data, count, 1);
        EXPECT_EQ(any == count - 3, seed % 5 == 0 && any == count - 3) << seed;
        EXPECT_EQ(tim_search_find_id_any_plain(data.data(), count), any) << seed;
        EXPECT_EQ(tim_search_find_id_any_memchr(data.data(), count), any) << seed;
        EXPECT_EQ(tim_search_find_id_any(data.data(), count), any) << seed;
        unsigned long words = count & ~3UL;
        unsigned long grid = first_id(data, words, 4);
        EXPECT_EQ(tim_search_find_id_plain(data.data(), words), grid) << seed;
        EXPECT_EQ(tim_search_find_id_memchr(data.data(), words), grid) << seed;
        EXPECT_EQ(tim_search_find_id(data.data(), words), grid) << seed;
    }
}

TEST(TimSearchFindTest, AnIdentifierInTheLastBytesIsFound)
{
    for (unsigned long count : {4ul, 5ul, 63ul, 64ul, 66ul, 67ul, 68ul, 130ul, 131ul, 133ul}) {
        bytes data(count, 0xAB);
        for (unsigned long back = 4; back <= 6 && back <= count; back++) {
            bytes d = data;
            memcpy(d.data() + count - back, "\x10\0\0\0", 4);
            EXPECT_EQ(tim_search_find_id_any(d.data(), count), count - back) << count;
            d[count - back + 3] = 1;
            EXPECT_EQ(tim_search_find_id_any(d.data(), count), count - 3) << count;
        }
        bytes word = data;
        memcpy(word.data() + (count - 4) / 4 * 4, "\x10\0\0\0", 4);
        EXPECT_EQ(tim_search_find_id(word.data(), count & ~3UL), (count - 4) / 4 * 4) << count;
    }
}

/* -- the window */

/* A file made of plain stretches and raw sectors, with the data the
 * search must see and where each of its bytes is in the file. */
struct mixed_file {
    bytes file, data;
    std::vector<size_t> file_offset; /* of each byte of data */
    unsigned long sectors_with_data = 0, passed_over = 0, stretches = 0;
    bool last_plain = false;

    void plain(const bytes &part)
    {
        stretches += !last_plain;
        last_plain = true;
        for (size_t i = 0; i < part.size(); i++)
            file_offset.push_back(file.size() + i);
        data.insert(data.end(), part.begin(), part.end());
        file.insert(file.end(), part.begin(), part.end());
    }
    /* Sectors by raw_cd_image's plan letters ('a', audio, is plain). */
    void sectors(const bytes &user, const std::string &plan, const bytes &filler)
    {
        bytes raw = raw_cd_image(user, plan, filler);
        for (size_t s = 0; s * 2352 < raw.size(); s++) {
            char kind = plan[s % plan.size()];
            const unsigned char *sector = raw.data() + s * 2352;
            if (kind == 'a') {
                plain(bytes(sector, sector + 2352));
                continue;
            }
            last_plain = false;
            if (kind == '2') {
                passed_over++;
            } else {
                sectors_with_data++;
                size_t from = kind == '1' ? 16 : 24;
                for (size_t i = 0; i < 2048; i++)
                    file_offset.push_back(file.size() + from + i);
                data.insert(data.end(), sector + from, sector + from + 2048);
            }
            file.insert(file.end(), sector, sector + 2352);
        }
    }
};

class ScanWindowTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_run(); }
    void TearDown() override
    {
        if (stream)
            fclose(stream);
        stream = nullptr;
    }
    void start(const bytes &file, unsigned long read_limit = 0)
    {
        TearDown();
        scan_window_reset();
        scan_window_limit_reads(read_limit);
        stream = fopen(folder.write("f", file).c_str(), "rb");
        scan_window_start(stream);
    }
    /* All the searched data, asked for want bytes at a time, each byte's
     * file offset checked against the file. */
    bytes all(unsigned long want, const mixed_file *expected = nullptr)
    {
        bytes out;
        for (;;) {
            unsigned long held;
            const unsigned char *at = scan_window_bytes((dos_offset)out.size(), want, &held);
            if (held == 0)
                return out;
            unsigned long take = held < want ? held : want;
            for (unsigned long i = 0; expected && i < take &&
                                      out.size() + i < expected->data.size(); i += 211) {
                EXPECT_EQ(scan_window_file_offset((dos_offset)(out.size() + i)),
                          (dos_offset)expected->file_offset[out.size() + i])
                    << out.size() + i;
            }
            out.insert(out.end(), at, at + take);
        }
    }
    temp_folder folder;
    FILE *stream = nullptr;
};

TEST_F(ScanWindowTest, APlainFileIsItsOwnBytes)
{
    bytes file = random_bytes(9 << 20 | 1234, 7);
    for (unsigned long limit : {0ul, 1000ul}) {
        start(file, limit);
        EXPECT_TRUE(all(SCAN_WINDOW_WANT_MAX) == file) << limit;
        EXPECT_EQ(scan_window_file_offset(1000), 1000);
        EXPECT_EQ(scan_window_sector_counts.data + scan_window_sector_counts.passed_over, 0u);
    }
}

/* Sectors after a pregap of zeros, after plain bytes at an odd offset,
 * among audio, before plain bytes; the last sector cut short inside its
 * user data. Each read size puts the file's boundaries elsewhere. */
TEST_F(ScanWindowTest, RawSectorsAreTakenWhereverTheyStand)
{
    mixed_file m;
    m.plain(bytes(2352, 0));
    m.sectors(random_bytes(40 * 2048, 8), "1F2aF", random_bytes(5000, 9));
    m.plain(random_bytes(3001, 10));
    m.sectors(random_bytes(30 * 2048, 11), "F2", random_bytes(700, 12));
    m.plain(random_bytes(5000, 13));
    m.sectors(random_bytes(3 * 2048, 14), "1", {});
    m.file.resize(m.file.size() - 1000); /* 288 of EDC and ECC, 712 of data */
    m.data.resize(m.data.size() - 712);
    m.file_offset.resize(m.data.size());
    for (unsigned long limit : {0ul, 4096ul, 777ul, 2352ul}) {
        start(m.file, limit);
        EXPECT_TRUE(all(1 << 20, &m) == m.data) << limit;
        EXPECT_EQ(scan_window_sector_counts.data, m.sectors_with_data) << limit;
        EXPECT_EQ(scan_window_sector_counts.passed_over, m.passed_over) << limit;
        EXPECT_EQ(scan_window_sector_counts.plain_stretches, m.stretches) << limit;
    }
}

/* The identifier search's pieces: raw sectors' user data where it stands,
 * each with the next data's first 3 bytes after it; all of them in order
 * are the data, and every piece's last 3 bytes are the data's next. */
TEST_F(ScanWindowTest, PiecesAreTheDataWithEachJoin)
{
    mixed_file m;
    m.plain(random_bytes(1001, 21));
    m.sectors(random_bytes(400 * 2048, 22), "F2F1", random_bytes(900, 23));
    m.plain(random_bytes(777, 24));
    m.sectors(random_bytes(20 * 2048 + 100, 25), "1", {});
    for (unsigned long limit : {0ul, 4096ul, 2352ul * 3 + 5}) {
        start(m.file, limit);
        bytes seen;
        unsigned long in_place = 0;
        for (;;) {
            unsigned long held;
            const unsigned char *piece =
                scan_window_piece((dos_offset)seen.size(), 1 << 18, &held);
            if (held < 4) {
                seen.insert(seen.end(), piece, piece + held);
                break;
            }
            ASSERT_LE(seen.size() + held, m.data.size()) << limit;
            ASSERT_TRUE(memcmp(piece, m.data.data() + seen.size(), held) == 0)
                << limit << " at " << seen.size();
            in_place += held <= 2048 + 3;
            seen.insert(seen.end(), piece, piece + held - 3);
        }
        EXPECT_TRUE(seen == m.data) << limit;
        EXPECT_GT(in_place, 40u) << limit;
        EXPECT_EQ(scan_window_sector_counts.data, m.sectors_with_data) << limit;
        EXPECT_EQ(scan_window_sector_counts.passed_over, m.passed_over) << limit;
    }
}

/* A sync pattern among plain bytes whose header does not hold together
 * is plain data. */
TEST_F(ScanWindowTest, ASyncPatternWithoutASectorHeadIsPlain)
{
    bytes sector = raw_cd_image(random_bytes(2048, 15), "1", {});
    bytes form1 = raw_cd_image(random_bytes(2048, 16), "F", {});
    struct {
        const char *what;
        bytes bytes_;
    } cases[] = {{"seconds 0x60", sector}, {"mode 3", sector}, {"frames 0x7A", sector},
                 {"mode 1 with its zeros set", sector}, {"unequal subheaders", form1}};
    cases[0].bytes_[13] = 0x60;
    cases[1].bytes_[15] = 3;
    cases[2].bytes_[14] = 0x7A;
    cases[3].bytes_[2070] = 1;
    cases[4].bytes_[22] ^= 1;
    for (const auto &c : cases) {
        bytes file = random_bytes(1001, 17);
        file.insert(file.end(), c.bytes_.begin(), c.bytes_.end());
        start(file);
        EXPECT_TRUE(all(4096) == file) << c.what;
        EXPECT_EQ(scan_window_sector_counts.data, 0u) << c.what;
    }
}

/* -- whole searches */

class FileSearchTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_run(); }

    /* The files the search of a file named name holds makes: name to
     * bytes. */
    std::map<std::string, bytes> search(const std::string &name, const bytes &file)
    {
        std::string path = in.write(name, file);
        return converted(path, search_file);
    }
    /* The files one image makes read alone, as a .tim file. */
    std::map<std::string, bytes> alone(const bytes &tim)
    {
        return converted(in.write("alone.tim", tim), open_tim_file);
    }
    // Runs one reader and gathers what it writes. The output folder is emptied first so that files
    // of an earlier run are not counted, and the shared path and name variables are set before the
    // reader starts, since the output names are built from them.
    std::map<std::string, bytes> converted(const std::string &path, int (*read)(const char *))
    {
        out.renew();
        snprintf(out_path, sizeof out_path, "%s/", out.root().c_str());
        dos_split_path(path.c_str(), in_drive, in_dir, in_name, in_ext);
        make_output_name(-1);
        EXPECT_EQ(read(path.c_str()), 0);
        std::map<std::string, bytes> made;
        for (const std::string &n : list_folder(out.root()))
            made[n] = read_file(out.path(n));
        return made;
    }
    temp_folder in, out;
};

/* The files of an image found at offset: its own file's, renamed. */
void expect_found(std::map<std::string, bytes> &found, const std::string &stem,
                  std::map<std::string, bytes> own)
{
    // Each match is taken out of found, so whatever is left when a test has gone through its
    // images is a file too many.
    for (auto &[name, data] : own) {
        std::string as = stem;
        size_t digits = name.find_first_of("0123456789");
        if (digits != std::string::npos && name != "alone.bmp") {
            // atoi stops at the first character that is no digit. Table 0 keeps the bare stem,
            // while table 2 of an image at offset 1236 is expected as game_000004D4_2.bmp.
            int table = atoi(name.c_str() + digits);
            if (table > 0)
                as += "_" + std::to_string(table);
        }
        as += ".bmp";
        ASSERT_TRUE(found.count(as)) << as;
        EXPECT_TRUE(found[as] == data) << as << " differs from its own file's";
        found.erase(as);
    }
}

/* A file and the images placed in it, at their offsets. */
struct placed_images {
    bytes file;
    std::vector<std::pair<size_t, bytes>> images;

    void put(const bytes &part) { file.insert(file.end(), part.begin(), part.end()); }
    void place(const bytes &tim)
    {
        images.push_back({file.size(), tim});
        put(tim);
    }
};

const bytes false_id = {0x10, 0, 0, 0};

struct placement_case {
    const char *what;
    void (*make)(placed_images &p);
};

/* Where images stand off the 4-byte grid: behind heads of odd lengths
 * (an executable's records, an archive's entries), right after an
 * identifier that begins no image, back to back. */
const placement_case placement_cases[] = {
    {"1, 2, 3 and 5 bytes past a boundary among junk",
     [](placed_images &p) {
         const size_t past[] = {1, 2, 3, 5};
         for (int i = 0; i < 4; i++) {
             p.put(random_bytes(4 * (i + 3) + past[i] - p.file.size() % 4 + 4, 30 + i));
             p.place(image(i % 2 ? TIM_8BIT : TIM_4BIT, 3 + i, 5, 1 + i % 2, 40 + i));
         }
     }},
    {"right after a false identifier, and 8 bytes after one with sound flags",
     [](placed_images &p) {
         p.put(random_bytes(7, 50));
         p.put(false_id);
         p.place(image(TIM_16BIT, 5, 3, 0, 51));
         p.put(random_bytes(2, 52));
         p.put(false_id);
         p.put(bytes{0x08, 0, 0, 0});
         p.place(image(TIM_8BIT, 3, 2, 1, 53));
     }},
    {"back to back, each 2 bytes past the grid",
     [](placed_images &p) {
         p.put(random_bytes(6, 54));
         p.place(image(TIM_16BIT, 3, 1, 0, 55)); /* 26 bytes */
         p.place(image(TIM_16BIT, 1, 3, 0, 56));
         p.place(image(TIM_4BIT, 1, 1, 1, 57));
     }},
};

TEST_F(FileSearchTest, ImagesOffTheGridAreFoundWhole)
{
    for (const placement_case &c : placement_cases) {
        placed_images p;
        c.make(p);
        p.put(random_bytes(9, 58));
        std::map<std::string, bytes> found = search("game.bin", p.file);
        for (auto &[at, tim] : p.images) {
            char stem[32];
            snprintf(stem, sizeof stem, "game_%08zX", at);
            expect_found(found, stem, alone(tim));
        }
        EXPECT_TRUE(found.empty()) << c.what << ": " << found.size() << " files too many";
    }
}

TEST_F(FileSearchTest, TheGridFindsOnlyTheImagesOnIt)
{
    placed_images p;
    p.put(random_bytes(1236, 12));
    for (int i = 0; i < 6; i++) {
        p.place(image(i % 3 == 2 ? TIM_16BIT : TIM_8BIT, 2 + i, 3, i % 3 == 2 ? 0 : 1, 60 + i));
        p.put(random_bytes(5 + 4 * i, 70 + i));
    }
    scan_align = 4;
    std::map<std::string, bytes> found = search("game.bin", p.file);
    size_t on_grid = 0;
    for (auto &[at, tim] : p.images) {
        if (at % 4 != 0)
            continue;
        on_grid++;
        char stem[32];
        snprintf(stem, sizeof stem, "game_%08zX", at);
        expect_found(found, stem, alone(tim));
    }
    EXPECT_GE(on_grid, 1u);
    EXPECT_LT(on_grid, p.images.size());
    EXPECT_TRUE(found.empty());
}

TEST_F(FileSearchTest, AnImageAcrossSectorsOfARawImageIsWhole)
{
    bytes user = random_bytes(5000, 14);
    bytes tim = image(TIM_8BIT, 40, 60, 2, 6); /* 5,844 bytes: over four sectors */
    size_t at = 1501;
    user.insert(user.begin() + (long)at, tim.begin(), tim.end());
    const std::string plan = "1F2";
    bytes raw = bytes(2352, 0); /* a pregap sector first */
    bytes sectors = raw_cd_image(user, plan, random_bytes(3000, 15));
    raw.insert(raw.end(), sectors.begin(), sectors.end());
    std::map<std::string, bytes> found = search("disc.bin", raw);
    char stem[32];
    snprintf(stem, sizeof stem, "disc_%08zX", 2352 + raw_cd_offset(at, plan));
    expect_found(found, stem, alone(tim));
    EXPECT_TRUE(found.empty());
}

/* One plain byte between each two Form 2 sectors: each byte a run of its
 * own, far more than the window keeps; the search goes on to the image
 * after them. */
TEST_F(FileSearchTest, AnImageAfterAFileOfTinyRunsIsFound)
{
    bytes sectors = raw_cd_image(random_bytes(4096, 18), "F2", random_bytes(100, 19));
    bytes form2(sectors.begin() + 2352, sectors.begin() + 2 * 2352); /* the second */
    ASSERT_EQ(form2[18], 0x20);
    bytes file;
    file.reserve(17000 * 2353 + 200);
    for (int i = 0; i < 17000; i++) {
        file.push_back((unsigned char)(i | 1));
        file.insert(file.end(), form2.begin(), form2.end());
    }
    bytes tim = image(TIM_16BIT, 5, 3, 0, 20);
    size_t at = file.size() + 3;
    file.insert(file.end(), 3, 0xEE);
    file.insert(file.end(), tim.begin(), tim.end());
    std::map<std::string, bytes> found = search("tiny.bin", file);
    EXPECT_EQ(scan_window_sector_counts.passed_over, 17000u);
    char stem[32];
    snprintf(stem, sizeof stem, "tiny_%08zX", at);
    expect_found(found, stem, alone(tim));
    EXPECT_TRUE(found.empty());
}

TEST_F(FileSearchTest, AnImageInAForm2SectorIsNotSearched)
{
    bytes user = random_bytes(4096, 16);
    bytes filler = image(TIM_16BIT, 4, 4, 0, 7);
    // Fills the 2324 data bytes of a Form 2 sector, with the image at their start.
    filler.resize(2324 / 4 * 4, 0xEE);
    bytes raw = raw_cd_image(user, "12", filler);
    EXPECT_TRUE(search("disc.bin", raw).empty());
    /* The same bytes as a plain file's are found. */
    bytes plain = image(TIM_16BIT, 4, 4, 0, 7);
    // Shows that the image itself can be found, so the empty result above comes from the kind of
    // sector.
    EXPECT_EQ(search("plain.bin", plain).size(), 1u);
}

TEST_F(FileSearchTest, AnImageCutShortIsNotShownAndTheSearchGoesOn)
{
    bytes first = image(TIM_4BIT, 2, 2, 1, 8);
    bytes cut = image(TIM_16BIT, 64, 64, 0, 9);
    bytes file = first;
    // Adds 1 to 4 zeros, four when the image already ends on a boundary, so the cut image starts
    // where the search will look.
    file.insert(file.end(), 4 - first.size() % 4, 0);
    // The heads are whole and agree with each other; only the last 100 bytes of pixels are
    // missing, so the fault shows only against the end of the file.
    file.insert(file.end(), cut.begin(), cut.end() - 100);
    std::map<std::string, bytes> found = search("x.bin", file);
    EXPECT_EQ(found.size(), 1u);
    expect_found(found, "x_00000000", alone(first));
}

TEST_F(FileSearchTest, ImagesBackToBackAreEachFound)
{
    bytes a = image(TIM_16BIT, 2, 2, 0, 10); /* 28 bytes */
    bytes b = image(TIM_8BIT, 2, 1, 1, 11);
    // Nothing lies between the two, so the search must go on exactly at the first one's end, 28 or
    // 1C, without skipping a word.
    bytes file = a;
    file.insert(file.end(), b.begin(), b.end());
    std::map<std::string, bytes> found = search("pair", file);
    expect_found(found, "pair_00000000", alone(a));
    expect_found(found, "pair_0000001C", alone(b));
    EXPECT_TRUE(found.empty());
}

TEST_F(FileSearchTest, ALargeImageNearTheWindowsEndIsWhole)
{
    /* Images of about 1 MiB each, over several fills of the window. */
    bytes file = random_bytes(3000, 17);
    std::vector<std::pair<size_t, bytes>> placed;
    for (int i = 0; i < 5; i++) {
        bytes tim = image(i % 2 ? TIM_16BIT : TIM_8BIT, 1024, 500, i % 2 ? 0 : 1, 20 + i);
        // Rounds up to a boundary and adds a gap of 1332 x i zeros, so the images do not follow
        // one another at a fixed distance. The first stays at 3000, or BB8.
        file.resize((file.size() + 3) / 4 * 4 + 4 * 333 * i);
        placed.push_back({file.size(), tim});
        file.insert(file.end(), tim.begin(), tim.end());
    }
    std::map<std::string, bytes> found = search("big", file);
    for (auto &[at, tim] : placed) {
        char stem[32];
        snprintf(stem, sizeof stem, "big_%08zX", at);
        expect_found(found, stem, alone(tim));
    }
    EXPECT_TRUE(found.empty());
}

} // namespace
