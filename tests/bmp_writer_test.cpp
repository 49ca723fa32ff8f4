#include "image/bmp_writer.h"

#include "cache/input_cache.h"
#include "driver/run_state.h"
#include "image/output_file.h"
#include "image/output_names.h"
#include "platform/model/kit_ems.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class BmpWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_converter_run();
        set_output("FOO");
    }
    void set_output(const char *name)
    {
        snprintf(out_path, sizeof out_path, "%s/", folder.root().c_str());
        snprintf(in_name, sizeof in_name, "%s", name);
        make_output_name(-1);
    }
    /* Saves pixel bytes (behind a 3-byte lead, so the start is not 0) with
     * save, and gives the file and where the input stood afterwards. */
    bytes save(void (*saver)(FILE *, int, long), const bytes &pixels, int width,
               long height, long *end = nullptr)
    {
        bytes input(3 + pixels.size(), 0xAA);
        std::copy(pixels.begin(), pixels.end(), input.begin() + 3);
        std::string path = folder.write("in.raw", input);
        FILE *in = cache_fopen(path.c_str(), "rb");
        cache_fseek(in, 3, SEEK_SET);
        saver(in, width, height);
        if (end)
            *end = cache_ftell(in);
        cache_fclose(in);
        return read_file(out_path);
    }
    temp_folder folder;
};

TEST_F(BmpWriterTest, HeaderFieldsOfEachVariant)
{
    struct { int colours; int width; long height; unsigned bits; unsigned long offset, image, file; } cases[] = {
        {256, 6, 2, 8, 1078, 16, 1094},
        {16, 4, 1, 4, 118, 4, 122},
        {1677, 1, 1, 24, 54, 4, 58},
        {1677, 3, 3, 24, 54, 36, 90},
        {1678, 3, 3, 32, 54, 36, 90}, /* with alpha, for PNG files: no padding */
        {256, 0, 0, 8, 1078, 0, 1078},
        {16, 8, 65535, 4, 118, 4 * 65535UL, 118 + 4 * 65535UL},
    };
    for (auto &c : cases) {
        FILE *out = create_output();
        EXPECT_EQ(bmp_write_header(out, c.width, c.height, c.colours), 0);
        close_output(out);
        bytes f = read_file(out_path);
        ASSERT_EQ(f.size(), c.offset) << c.colours;
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(le32(f, 2), c.file);
        EXPECT_EQ(le32(f, 10), c.offset);
        EXPECT_EQ(le32(f, 14), 40u);
        EXPECT_EQ(le32(f, 18), (unsigned long)c.width);
        EXPECT_EQ(le32(f, 22), (unsigned long)c.height); /* never negative */
        EXPECT_EQ(le16(f, 26), 1u);
        EXPECT_EQ(le16(f, 28), c.bits);
        EXPECT_EQ(le32(f, 34), c.image);
    }
    for (int colours : {24, 0, 1676, 1679}) { /* not variants: nothing written */
        FILE *out = create_output();
        EXPECT_EQ(bmp_write_header(out, 4, 4, colours), -1) << colours;
        close_output(out);
        EXPECT_TRUE(read_file(out_path).empty()) << colours;
    }
}

TEST_F(BmpWriterTest, EightBitRowsBottomFirstPaddedWithZeros)
{
    long end;
    bytes f = save(save_8bit, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6, 2, &end);
    ASSERT_EQ(f.size(), 1094u);
    EXPECT_EQ(bytes(f.begin() + 1078, f.end()),
              (bytes{7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(end, 3 + 12);
}

TEST_F(BmpWriterTest, FourBitPixelsSwapTheirHalves)
{
    long end;
    bytes f = save(save_4bit, {0x21, 0x43}, 4, 1, &end);
    ASSERT_EQ(f.size(), 122u);
    EXPECT_EQ(bytes(f.begin() + 118, f.end()), (bytes{0x12, 0x34, 0, 0}));
    EXPECT_EQ(end, 3 + 2);
}

TEST_F(BmpWriterTest, SixteenBitPixelsBecomeBlueGreenRed)
{
    /* 7FFF white; 801F only bit 15 and red 31; 0421 the 5-bit ones. */
    bytes f = save(save_16bit, {0xFF, 0x7F, 0x1F, 0x80, 0x21, 0x04}, 3, 1);
    ASSERT_EQ(f.size(), 54u + 12);
    EXPECT_EQ(bytes(f.begin() + 54, f.end()),
              (bytes{255, 255, 255, 0, 0, 255, 8, 8, 8, 0, 0, 0}));
}

TEST_F(BmpWriterTest, SixteenBitRowsLandBottomFirst)
{
    bytes pixels;
    for (int row = 0; row < 3; row++)
        for (int i = 0; i < 3; i++) {
            pixels.push_back((unsigned char)(row + 1)); /* red = row + 1 */
            pixels.push_back(0);
        }
    long end;
    bytes f = save(save_16bit, pixels, 3, 3, &end);
    ASSERT_EQ(f.size(), 90u);
    EXPECT_EQ(f[78 + 2], 8);  /* the input's first row, red 1 */
    EXPECT_EQ(f[54 + 2], 24); /* its last row, red 3 */
    EXPECT_EQ(f[78 + 9], 0);  /* padding */
    EXPECT_EQ(end, 3 + 18);
}

TEST_F(BmpWriterTest, HeightZeroWritesTheHeaderAlone)
{
    long end;
    EXPECT_EQ(save(save_8bit, {}, 8, 0, &end).size(), 1078u);
    EXPECT_EQ(end, 3);
    EXPECT_EQ(save(save_4bit, {}, 8, 0, &end).size(), 118u);
    EXPECT_EQ(save(save_16bit, {}, 8, 0, &end).size(), 54u);
    EXPECT_EQ(end, 3);
}

TEST_F(BmpWriterTest, RowsAShortReadMissedAreZero)
{
    /* Two 4-pixel rows announced, one and a half there: the bottom row
     * (read first) is cut short, the top row whole. */
    bytes f = save(save_8bit, {1, 2, 3, 4, 5, 6}, 4, 2);
    ASSERT_EQ(f.size(), 1078u + 8);
    EXPECT_EQ(bytes(f.begin() + 1078, f.end()), (bytes{5, 6, 0, 0, 1, 2, 3, 4}));
    /* The second pixel of the top row lost its high byte: 0x00FF. */
    bytes g = save(save_16bit, {0xFF, 0x7F, 0xFF}, 2, 2);
    ASSERT_EQ(g.size(), 54u + 16);
    EXPECT_EQ(bytes(g.begin() + 54, g.end()),
              (bytes{0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 57, 255, 0, 0}));
}

/* A further colour table saves the same rows again: they come from the
 * rows the first save read, with no second read of the EMS copy. A file
 * opened afterwards, with the same size and place of its rows (and likely
 * the closed stream's address), has its own rows read. */
TEST_F(BmpWriterTest, RowsSavedAgainAreReadOnceAndAnotherFilesRowsAfresh)
{
    bytes first = {1, 2, 3, 4, 5, 6, 7, 8}, second = {9, 10, 11, 12, 13, 14, 15, 16};
    std::string path = folder.write("a.tim", first);
    FILE *in = cache_fopen(path.c_str(), "rb-");
    ASSERT_EQ(in, cache_stream);
    save_8bit(in, 4, 2);
    unsigned long reads = ems_model_read_calls();
    bytes once = read_file(out_path);
    cache_fseek(in, 0, SEEK_SET);
    save_8bit(in, 4, 2);
    EXPECT_EQ(ems_model_read_calls(), reads);
    EXPECT_EQ(read_file(out_path), once);
    EXPECT_EQ(cache_ftell(in), 8);
    cache_fclose(in);

    path = folder.write("b.tim", second);
    in = cache_fopen(path.c_str(), "rb-");
    save_8bit(in, 4, 2);
    cache_fclose(in);
    bytes f = read_file(out_path);
    EXPECT_EQ(bytes(f.begin() + 1078, f.end()), (bytes{13, 14, 15, 16, 9, 10, 11, 12}));
}

TEST_F(BmpWriterTest, AnOutputThatCannotBeCreatedEndsTheRun)
{
    snprintf(out_path, sizeof out_path, "%s/missing/FOO.bmp", folder.root().c_str());
    EXPECT_EXIT(create_output(), testing::ExitedWithCode(1), "");
}

/* The disk fills up mid-file: the run ends with status 1 and the
 * unfinished file is gone, while the file written before stays whole. */
TEST_F(BmpWriterTest, AFullDiskEndsTheRunAndRemovesTheUnfinishedFile)
{
    bytes pixels(256 * 64, 7);
    save(save_8bit, pixels, 256, 64);
    std::string first = out_path;
    bytes whole = read_file(first);
    set_output("BAR");
    std::string second = out_path;
    auto save_on_a_small_disk = [&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 10000;
        setrlimit(RLIMIT_FSIZE, &limit);
        save(save_8bit, pixels, 256, 64);
    };
    EXPECT_EXIT(save_on_a_small_disk(), testing::ExitedWithCode(1), "");
    EXPECT_FALSE(file_exists(second));
    EXPECT_EQ(read_file(first), whole);
}

TEST_F(BmpWriterTest, AWriteErrorAtTheCloseIsAFailedWrite)
{
    strcpy(out_path, "/dev/full");
    EXPECT_EXIT(save(save_8bit, {1, 2, 3, 4}, 4, 1), testing::ExitedWithCode(1), "");
    EXPECT_TRUE(file_exists("/dev/full"));
}

} // namespace
