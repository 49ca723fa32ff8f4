/*
 * Runs the input cache through its stdio-like calls against a modelled EMS driver. A file opened
 * with "rb-" is expected to be copied into EMS and served from there, and any failure on the way
 * has to end in a plain stream giving the same bytes. The cache's state is global and covers one
 * file at a time, so the tests look at it, and at the model's handle and page counts, after an
 * open and again after the close, where a leak would show. The fixture starts each test from a
 * reset run and a new folder.
 */
#include "cache/input_cache.h"

#include "platform/model/kit_ems.h"
#include "platform/kit.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// The byte at position i is i modulo 256, so what a read returns tells where it came from:
// position 19999 holds 31.
bytes counting_bytes(size_t n)
{
    bytes data(n);
    for (size_t i = 0; i < n; i++)
        data[i] = (unsigned char)i;
    return data;
}

// Taken by value so that a test can pass a braced list. The pointer handed on is to this parameter
// and is valid only during the call.
void configure_ems(ems_config config)
{
    ems_model_configure(&config);
}

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_run(); }
    temp_folder folder;
};

/* Operations on a 100-byte copy whose byte at position p is p: what each
 * gives and where the stream stands afterwards. */
enum op { READ, SEEK };
struct cache_step {
    op what;
    long a, b;   /* READ: item size, item count; SEEK: offset, whence */
    long result; /* READ: whole items read; SEEK: 0 or -1 */
    long at;     /* cache_ftell afterwards */
};

// The steps run in order on one stream, each starting where the one before left it, so a step
// moved or inserted changes the positions after it. Example: from 90, five items of 4 bytes are
// asked for and ten bytes remain, so two whole items (8 bytes) come back and the stream stands at
// 98, not 100.
static const cache_step copy_steps[] = {
    {SEEK, 90, SEEK_SET, 0, 90},
    {READ, 1, 20, 10, 100}, /* the last ten bytes */
    {READ, 1, 1, 0, 100},   /* at the end */
    {SEEK, 90, SEEK_SET, 0, 90},
    {READ, 4, 5, 2, 98},    /* only whole items */
    {SEEK, -4, SEEK_END, 0, 96},
    {SEEK, -1, SEEK_SET, -1, 96}, /* never before the start */
    {SEEK, -97, SEEK_CUR, -1, 96},
    {SEEK, 200, SEEK_SET, 0, 200}, /* past the end, as for files */
    {READ, 1, 1, 0, 200},
    {SEEK, 0, 7, -1, 200},         /* no such origin */
    {SEEK, 3, SEEK_CUR, 0, 203},
    {SEEK, 0, SEEK_SET, 0, 0},
    {READ, 25, 4, 4, 100},         /* the whole file in items */
};

TEST_F(CacheTest, ServesReadsSeeksAndTellsFromTheCopy)
{
    std::string path = folder.write("a.tim", counting_bytes(100));
    FILE *s = cache_fopen(path.c_str(), "rb-");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cache_state, CACHE_HOLDS_FILE);
    EXPECT_EQ(s, cache_stream);
    EXPECT_EQ(ems_model_handles_in_use(), 1);
    EXPECT_EQ(cache_ftell(s), 0);

    for (size_t i = 0; i < sizeof copy_steps / sizeof copy_steps[0]; i++) {
        const cache_step &step = copy_steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        // Taken before the step moves the stream: byte k of a read must equal from + k.
        long from = cache_ftell(s);
        if (step.what == SEEK) {
            EXPECT_EQ(cache_fseek(s, step.a, (int)step.b), step.result);
        } else {
            // Holds the largest read in the table, 25 items of 4 bytes; a longer step needs a
            // larger buffer.
            unsigned char buf[100];
            // The filler 0xEE (238) lies above every byte of the file (0 to 99), so a byte counted
            // as read but not stored fails the comparison.
            memset(buf, 0xEE, sizeof buf);
            EXPECT_EQ((long)cache_fread(buf, (unsigned)step.a, (unsigned)step.b, s), step.result);
            for (long k = 0; k < step.result * step.a; k++)
                ASSERT_EQ(buf[k], from + k) << k;
        }
        EXPECT_EQ(cache_ftell(s), step.at);
    }

    EXPECT_EQ(cache_fclose(s), 0);
    EXPECT_EQ(cache_state, CACHE_EMPTY);
    EXPECT_EQ(ems_model_handles_in_use(), 0);
}

TEST_F(CacheTest, TakesWholePagesOfEms)
{
    // A page is 16384 bytes and a started page counts whole: 3 * 16384 + 7 bytes take 4.
    struct { size_t size; unsigned long pages; } cases[] = {
        {1, 1}, {16384, 1}, {16385, 2}, {3 * 16384 + 7, 4}};
    for (auto c : cases) {
        std::string path = folder.write("p.tim", counting_bytes(c.size));
        FILE *s = cache_fopen(path.c_str(), "rb-");
        // Counted while the file is open. The count covers all handles, so the close below must
        // give the pages back or the next case fails.
        EXPECT_EQ(ems_model_pages_in_use(), c.pages) << c.size;
        cache_fclose(s);
    }
}

TEST_F(CacheTest, OneFileAtATimeTheRestPlain)
{
    std::string a = folder.write("a.tim", counting_bytes(50));
    std::string b = folder.write("b.tim", counting_bytes(60));
    FILE *first = cache_fopen(a.c_str(), "rb-");
    FILE *second = cache_fopen(b.c_str(), "rb-");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(cache_stream, first);
    EXPECT_EQ(ems_model_handles_in_use(), 1);
    unsigned char buf[60];
    EXPECT_EQ(cache_fread(buf, 1, 60, second), 60u); /* served by stdio */
    // The plain stream is closed while the cached one is still open: closing must free the copy
    // only for the stream it belongs to.
    cache_fclose(second);
    EXPECT_EQ(cache_state, CACHE_HOLDS_FILE);
    EXPECT_EQ(cache_stream, first);
    cache_fclose(first);
}

TEST_F(CacheTest, OtherModesNeverTouchEms)
{
    std::string a = folder.write("a.tim", counting_bytes(50));
    // Without the trailing minus, "rb" asks for an ordinary stream even though EMS is free.
    FILE *r = cache_fopen(a.c_str(), "rb");
    FILE *w = cache_fopen(folder.path("out.bmp").c_str(), "wb");
    EXPECT_EQ(ems_model_handles_in_use(), 0);
    EXPECT_EQ(cache_state, CACHE_EMPTY);
    cache_fclose(r);
    cache_fclose(w);
}

/* Every way the EMS path can fail ends in a plain stream that reads the
 * same bytes, and leaves no EMS allocated. */
TEST_F(CacheTest, FailuresFallBackToAPlainStream)
{
    struct { const char *what; ems_config config; } cases[] = {
        {"no driver", {0, 2048, 0, 0, 0, 0}},
        {"too little EMS", {1, 1, 0, 0, 0, 0}},
        {"allocation refused", {1, 2048, 1, 0, 0, 0}},
        {"load fails", {1, 2048, 0, 0, 1, 0}},
    };
    // 20000 bytes need two pages, which is why the single page of the second case is too little.
    std::string path = folder.write("a.tim", counting_bytes(20000));
    for (auto &c : cases) {
        // The cache state outlasts a stream, so each case starts from a reset run before its own
        // configuration is set.
        reset_converter_run();
        configure_ems(c.config);
        FILE *s = cache_fopen(path.c_str(), "rb-");
        ASSERT_NE(s, nullptr) << c.what;
        // Only the holding state is ruled out, as the state left behind may depend on the cause.
        EXPECT_NE(cache_state, CACHE_HOLDS_FILE) << c.what;
        EXPECT_EQ(ems_model_handles_in_use(), 0) << c.what;
        unsigned char buf[4];
        cache_fseek(s, 19996, SEEK_SET);
        EXPECT_EQ(cache_fread(buf, 1, 4, s), 4u) << c.what;
        EXPECT_EQ(buf[3], (unsigned char)19999) << c.what;
        cache_fclose(s);
    }
}

// An empty file still opens as a stream but takes no EMS, while a missing one gives null.
TEST_F(CacheTest, EmptyAndMissingFiles)
{
    std::string empty = folder.write("empty.tim", bytes());
    FILE *s = cache_fopen(empty.c_str(), "rb-");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cache_state, CACHE_EMPTY);
    cache_fclose(s);
    EXPECT_EQ(cache_fopen(folder.path("missing.tim").c_str(), "rb-"), nullptr);
    EXPECT_EQ(ems_model_handles_in_use(), 0);
}

// This configuration makes naming the handle fail. The copy must then be found through the handle
// kept by the cache, not by a search for the name.
TEST_F(CacheTest, AnUnnamedCopyIsStillUsedAndFreedOnClose)
{
    configure_ems({1, 2048, 0, 1, 0, 0});
    std::string path = folder.write("a.tim", counting_bytes(100));
    FILE *s = cache_fopen(path.c_str(), "rb-");
    EXPECT_EQ(cache_state, CACHE_HOLDS_FILE);
    // EMS handle names are fixed fields of 8 bytes, padded with zeros.
    static const char name[8] = {'E', 'F', '_', 'T', 'M', 'P', 0, 0};
    EXPECT_EQ(kit_ems_findname(name), 0u);
    cache_fclose(s);
    EXPECT_EQ(ems_model_handles_in_use(), 0);
}

// The configuration starts with one handle already allocated, as after an interrupted run.
TEST_F(CacheTest, ReleaseFreesACopyLeftBehind)
{
    configure_ems({1, 2048, 0, 0, 0, 1});
    EXPECT_EQ(ems_model_handles_in_use(), 1);
    cache_release();
    EXPECT_EQ(ems_model_handles_in_use(), 0);
    /* The leftover gone, the next file is cached under the name again. */
    std::string path = folder.write("a.tim", counting_bytes(100));
    FILE *s = cache_fopen(path.c_str(), "rb-");
    EXPECT_EQ(cache_state, CACHE_HOLDS_FILE);
    cache_release(); /* the exit path frees a file still open */
    EXPECT_EQ(ems_model_handles_in_use(), 0);
    // The copy is gone but the stdio stream is still open, so it is closed directly.
    fclose(s);
}

// The release looks for a driver itself: no file was opened, yet the state afterwards says there
// is no EMS.
TEST_F(CacheTest, ReleaseWithoutEmsDoesNothing)
{
    configure_ems({0, 2048, 0, 0, 0, 0});
    cache_release();
    EXPECT_EQ(cache_state, CACHE_NO_EMS);
}

} // namespace
