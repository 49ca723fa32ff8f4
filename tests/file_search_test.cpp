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

bytes image(uint32_t flags, int width, int height, int tables = 1, uint32_t seed = 1)
{
    tim_spec spec = tim_spec_for(flags, width, height);
    spec.clut_count = tables;
    spec.seed = seed;
    return tim_build(spec);
}

bytes random_bytes(size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    bytes out(count);
    for (auto &b : out)
        b = (unsigned char)generator();
    return out;
}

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
    void (*change)(bytes &tim); /* on an 8-bit 4x2-unit image, 2 tables */
    enum tim_search_verdict verdict;
};

/* Offsets in the 8-bit image: its colour-table block at 8, 2 x 256 entries
 * (length 1036), so its pixel block at 1044. */
enum { PIXELS = 8 + 12 + 2 * 2 * 256 };

const header_case header_cases[] = {
    {"as written", [](bytes &) {}, TIM_SEARCH_IMAGE},
    {"reserved flag bits, as real files have", [](bytes &t) { put32(t, 4, 0x0048FE09); },
     TIM_SEARCH_IMAGE},
    /* Without the table bit the table block is the pixel block: 256 x 2
     * units, as sound as any. */
    {"flags 1: 8-bit without a colour table", [](bytes &t) { put32(t, 4, 1); },
     TIM_SEARCH_IMAGE},
    {"flags 0x11: the same with a reserved bit", [](bytes &t) { put32(t, 4, 0x11); },
     TIM_SEARCH_NONE},
    {"flags 0x100: 4-bit without a table, a reserved bit", [](bytes &t) { put32(t, 4, 0x100); },
     TIM_SEARCH_NONE},
    {"flags 4: mixed mode", [](bytes &t) { put32(t, 4, 0xC); }, TIM_SEARCH_NONE},
    {"flags 0xB: 24-bit with a table block", [](bytes &t) { put32(t, 4, 0xB); },
     TIM_SEARCH_IMAGE},
    {"flags 0xD: mode 5", [](bytes &t) { put32(t, 4, 0xD); }, TIM_SEARCH_NONE},
    {"identifier's high half", [](bytes &t) { put16(t, 2, 1); }, TIM_SEARCH_NONE},
    {"table block padded by 4 bytes (slack)",
     [](bytes &t) {
         t.insert(t.begin() + PIXELS, 4, 0);
         put32(t, 8, 1036 + 4);
     },
     TIM_SEARCH_IMAGE},
    {"table block 4 bytes longer, unpadded", [](bytes &t) { put32(t, 8, 1036 + 4); },
     TIM_SEARCH_NONE /* its pixel block is looked for 4 bytes on */},
    {"table block 2 bytes short", [](bytes &t) { put32(t, 8, 1034); }, TIM_SEARCH_NONE},
    {"table block 5 bytes long", [](bytes &t) { put32(t, 8, 1041); }, TIM_SEARCH_NONE},
    {"table x 1023", [](bytes &t) { put16(t, 12, 1023); }, TIM_SEARCH_IMAGE},
    {"table x 1024", [](bytes &t) { put16(t, 12, 1024); }, TIM_SEARCH_NONE},
    {"table y 511", [](bytes &t) { put16(t, 14, 511); }, TIM_SEARCH_IMAGE},
    {"table y 512", [](bytes &t) { put16(t, 14, 512); }, TIM_SEARCH_NONE},
    {"no tables", [](bytes &t) { put16(t, 18, 0); }, TIM_SEARCH_NONE},
    {"pixel block length off by 2", [](bytes &t) { put32(t, PIXELS, le32(t, PIXELS) + 2); },
     TIM_SEARCH_IMAGE},
    {"pixel block length short", [](bytes &t) { put32(t, PIXELS, le32(t, PIXELS) - 2); },
     TIM_SEARCH_NONE},
    {"pixel block height 0", [](bytes &t) { put16(t, PIXELS + 10, 0); }, TIM_SEARCH_NONE},
    {"pixel block y 512", [](bytes &t) { put16(t, PIXELS + 6, 512); }, TIM_SEARCH_NONE},
};

TEST(TimSearchTest, TakesOnlyHeadersWhoseFieldsAllAgree)
{
    for (const header_case &c : header_cases) {
        bytes tim = image(TIM_8BIT, 4, 2, 2);
        c.change(tim);
        tim_search_header head;
        EXPECT_EQ(verdict_of(tim, &head), c.verdict) << c.what;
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
    }
}

TEST(TimSearchTest, AsksForThePixelBlockHeadBehindTheTables)
{
    bytes tim = image(TIM_8BIT, 4, 2, 2);
    tim_search_header head;
    EXPECT_EQ(tim_search_test(tim.data(), 19, &head), TIM_SEARCH_MORE);
    EXPECT_EQ(head.needed, 20u);
    EXPECT_EQ(tim_search_test(tim.data(), PIXELS + 11, &head), TIM_SEARCH_MORE);
    EXPECT_EQ(head.needed, (unsigned long)PIXELS + 12);
    EXPECT_EQ(tim_search_test(tim.data(), PIXELS + 12, &head), TIM_SEARCH_IMAGE);
}

TEST(TimSearchTest, TheLargestImageFitsTheBound)
{
    bytes tim = image(TIM_16BIT, 1024, 512, 0);
    put32(tim, 4, 0xA); /* a colour-table block of 1024 x 512 entries in front */
    tim_search_header head;
    bytes clut(8 + 12 + 2 * 1024 * 512, 0);
    memcpy(clut.data(), tim.data(), 8);
    put32(clut, 8, 12 + 2UL * 1024 * 512);
    put16(clut, 16, 1024);
    put16(clut, 18, 512);
    clut.insert(clut.end(), tim.begin() + 8, tim.end());
    ASSERT_EQ(verdict_of(clut, &head), TIM_SEARCH_IMAGE);
    EXPECT_EQ(head.length, clut.size());
    EXPECT_LE(head.length, TIM_SEARCH_IMAGE_MAX);
}

/* -- the identifier search */

/* The first boundary whose word is 10 00 00 00, found the slow way. */
unsigned long first_word(const bytes &data, unsigned long words)
{
    for (unsigned long at = 0; at < words; at += 4)
        if (memcmp(data.data() + at, "\x10\0\0\0", 4) == 0)
            return at;
    return words;
}

TEST(TimSearchFindTest, EveryWayFindsTheFirstWordOnABoundary)
{
    for (unsigned seed = 1; seed <= 40; seed++) {
        bytes data = random_bytes(4096 + 4 * seed, seed);
        /* Near misses: 10 00 00 00 off the boundary, and 10h bytes on it
         * followed by something else. */
        for (size_t at = 1 + seed % 3; at + 4 < data.size(); at += 97)
            memcpy(data.data() + at, "\x10\0\0\0", 4);
        for (size_t at = 0; at + 4 < data.size(); at += 64)
            data[at] = 0x10;
        if (seed % 5 != 0) /* one in five has no true word at all */
            memcpy(data.data() + ((seed * 372) % data.size() & ~3UL), "\x10\0\0\0", 4);
        unsigned long words = data.size() & ~3UL;
        unsigned long want = first_word(data, words);
        EXPECT_EQ(want == words, seed % 5 == 0 && want == words) << seed;
        EXPECT_EQ(tim_search_find_id_plain(data.data(), words), want) << seed;
        EXPECT_EQ(tim_search_find_id_memchr(data.data(), words), want) << seed;
        EXPECT_EQ(tim_search_find_id(data.data(), words), want) << seed;
    }
}

TEST(TimSearchFindTest, AWordInTheLastBytesIsFound)
{
    for (unsigned long count : {4ul, 60ul, 64ul, 68ul, 124ul, 132ul}) {
        bytes data(count, 0xAB);
        memcpy(data.data() + count - 4, "\x10\0\0\0", 4);
        EXPECT_EQ(tim_search_find_id(data.data(), count), count - 4) << count;
        data[count - 3] = 0x01;
        EXPECT_EQ(tim_search_find_id(data.data(), count), count) << count;
    }
}

/* -- the window */

class ScanWindowTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_run(); }
    void TearDown() override
    {
        if (stream)
            fclose(stream);
    }
    int start(const bytes &file)
    {
        stream = fopen(folder.write("f", file).c_str(), "rb");
        return scan_window_start(stream);
    }
    /* All the searched data, asked for want bytes at a time. */
    bytes all(unsigned long want)
    {
        bytes out;
        for (;;) {
            unsigned long held;
            const unsigned char *at = scan_window_bytes((dos_offset)out.size(), want, &held);
            if (held == 0)
                return out;
            unsigned long take = held < want ? held : want;
            out.insert(out.end(), at, at + take);
        }
    }
    temp_folder folder;
    FILE *stream = nullptr;
};

TEST_F(ScanWindowTest, APlainFileIsItsOwnBytes)
{
    bytes file = random_bytes(9 << 20 | 1234, 7);
    EXPECT_EQ(start(file), 0);
    EXPECT_TRUE(all(SCAN_WINDOW_WANT_MAX) == file);
    EXPECT_EQ(scan_window_file_offset(1000), 1000);
}

TEST_F(ScanWindowTest, ARawImageIsTheUserDataOfItsDataSectors)
{
    bytes user = random_bytes(600 * 2048 + 700, 8);
    const std::string plan = "1F2aF";
    bytes raw = raw_cd_image(user, plan, random_bytes(5000, 9));
    /* Cut inside the user data of the last sector, a Mode 1 one (the
     * 601st data sector is the first of a round of the plan): its 288
     * bytes of EDC and ECC and 712 of its data are gone. */
    raw.resize(raw.size() - 1000);
    ASSERT_EQ(start(raw), 1);
    bytes expected = user;
    expected.resize(601 * 2048 - 712, 0); /* the writer pads the last sector with zeros */
    EXPECT_TRUE(all(1 << 20) == expected);
    EXPECT_EQ(scan_window_sector_counts.data, 601u);
    EXPECT_EQ(scan_window_sector_counts.passed_over, 400u); /* 2 of each 5 */
}

TEST_F(ScanWindowTest, PositionsLeadBackToTheFile)
{
    bytes user = random_bytes(3000 * 2048, 10);
    const std::string plan = "F2F1a";
    bytes raw = raw_cd_image(user, plan, bytes{0x10, 0, 0, 0});
    ASSERT_EQ(start(raw), 1);
    for (dos_offset at : {0L, 2047L, 2048L, 1000001L, 3000L * 2048 - 1}) {
        unsigned long held;
        const unsigned char *bytes_at = scan_window_bytes(at, 64, &held);
        ASSERT_GE(held, 1u);
        dos_offset in_file = scan_window_file_offset(at);
        EXPECT_EQ(in_file, (dos_offset)raw_cd_offset((size_t)at, plan)) << at;
        EXPECT_EQ(raw[(size_t)in_file], *bytes_at) << at;
        EXPECT_EQ(user[(size_t)at], *bytes_at) << at;
    }
}

TEST_F(ScanWindowTest, OnlyFilesThatBeginWithTwoSyncedSectorsAreRaw)
{
    bytes raw = raw_cd_image(random_bytes(3 * 2048, 11), "1", {});
    bytes second_unsynced = raw;
    second_unsynced[2352 + 5] = 0;
    EXPECT_EQ(start(second_unsynced), 0);
    fclose(stream);
    bytes one_sector(raw.begin(), raw.begin() + 2352);
    EXPECT_EQ(start(one_sector), 1);
    fclose(stream);
    bytes mode0 = raw;
    mode0[15] = 0;
    EXPECT_EQ(start(mode0), 0);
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
    for (auto &[name, data] : own) {
        std::string as = stem;
        size_t digits = name.find_first_of("0123456789");
        if (digits != std::string::npos && name != "alone.bmp") {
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

TEST_F(FileSearchTest, FindsImagesAtOddBoundariesAmongJunk)
{
    std::vector<bytes> images = {image(TIM_4BIT, 3, 5, 1, 2), image(TIM_8BIT, 5, 3, 3, 3),
                                 image(TIM_16BIT, 7, 9, 0, 4), image(0x0048FE98, 2, 2, 1, 5)};
    bytes file = random_bytes(1236, 12);
    std::vector<size_t> offsets;
    for (const bytes &tim : images) {
        offsets.push_back(file.size());
        file.insert(file.end(), tim.begin(), tim.end());
        bytes junk = random_bytes(4 * (offsets.size() * 7 + 1) + (4 - file.size() % 4) % 4, 13);
        file.insert(file.end(), junk.begin(), junk.end());
    }
    std::map<std::string, bytes> found = search("game.bin", file);
    for (size_t i = 0; i < images.size(); i++) {
        char stem[32];
        snprintf(stem, sizeof stem, "game_%08zX", offsets[i]);
        expect_found(found, stem, alone(images[i]));
    }
    EXPECT_TRUE(found.empty()) << found.size() << " files too many, the first " << found.begin()->first;
}

TEST_F(FileSearchTest, AnImageAcrossSectorsOfARawImageIsWhole)
{
    bytes user = random_bytes(5000, 14);
    bytes tim = image(TIM_8BIT, 40, 60, 2, 6); /* 5,844 bytes: over four sectors */
    size_t at = 1500 * 4 / 4 + 0; /* 1500: a multiple of 4 */
    user.insert(user.begin() + (long)at, tim.begin(), tim.end());
    const std::string plan = "1F2a";
    bytes raw = raw_cd_image(user, plan, random_bytes(3000, 15));
    std::map<std::string, bytes> found = search("disc.bin", raw);
    char stem[32];
    snprintf(stem, sizeof stem, "disc_%08zX", raw_cd_offset(at, plan));
    expect_found(found, stem, alone(tim));
    EXPECT_TRUE(found.empty());
}

TEST_F(FileSearchTest, AnImageInAForm2SectorIsNotSearched)
{
    bytes user = random_bytes(4096, 16);
    bytes filler = image(TIM_16BIT, 4, 4, 0, 7);
    filler.resize(2324 / 4 * 4, 0xEE);
    bytes raw = raw_cd_image(user, "12", filler);
    EXPECT_TRUE(search("disc.bin", raw).empty());
    /* The same bytes as a plain file's are found. */
    bytes plain = image(TIM_16BIT, 4, 4, 0, 7);
    EXPECT_EQ(search("plain.bin", plain).size(), 1u);
}

TEST_F(FileSearchTest, AnImageCutShortIsNotShownAndTheSearchGoesOn)
{
    bytes first = image(TIM_4BIT, 2, 2, 1, 8);
    bytes cut = image(TIM_16BIT, 64, 64, 0, 9);
    bytes file = first;
    file.insert(file.end(), 4 - first.size() % 4, 0);
    file.insert(file.end(), cut.begin(), cut.end() - 100);
    std::map<std::string, bytes> found = search("x.bin", file);
    EXPECT_EQ(found.size(), 1u);
    expect_found(found, "x_00000000", alone(first));
}

TEST_F(FileSearchTest, ImagesBackToBackAreEachFound)
{
    bytes a = image(TIM_16BIT, 2, 2, 0, 10); /* 28 bytes */
    bytes b = image(TIM_8BIT, 2, 1, 1, 11);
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
