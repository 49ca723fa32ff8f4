#include "cache/input_cache.h"

#include "platform/model/ems_model.h"
#include "platform/kit.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

namespace {

bytes counting_bytes(size_t n)
{
    bytes data(n);
    for (size_t i = 0; i < n; i++)
        data[i] = (unsigned char)i;
    return data;
}

void configure_ems(ems_config config)
{
    ems_model_configure(&config);
}

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_run(); }
    temp_folder folder;
};

TEST_F(CacheTest, ServesReadsSeeksAndTellsFromTheCopy)
{
    std::string path = folder.write("a.tim", counting_bytes(100));
    FILE *s = cache_fopen(path.c_str(), "rb-");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cache_state, CACHE_HOLDS_FILE);
    EXPECT_EQ(s, cache_stream);
    EXPECT_EQ(ems_model_handles_in_use(), 1);

    unsigned char buf[32];
    EXPECT_EQ(cache_ftell(s), 0);
    EXPECT_EQ(cache_fseek(s, 90, SEEK_SET), 0);
    EXPECT_EQ(cache_fread(buf, 1, 20, s), 10u);
    EXPECT_EQ(buf[0], 90);
    EXPECT_EQ(buf[9], 99);
    EXPECT_EQ(cache_ftell(s), 100);
    EXPECT_EQ(cache_fread(buf, 1, 1, s), 0u);

    cache_fseek(s, 90, SEEK_SET);
    EXPECT_EQ(cache_fread(buf, 4, 5, s), 2u); /* only whole items */
    EXPECT_EQ(cache_ftell(s), 98);

    EXPECT_EQ(cache_fseek(s, -4, SEEK_END), 0);
    EXPECT_EQ(cache_ftell(s), 96);
    EXPECT_EQ(cache_fseek(s, -1, SEEK_SET), -1);
    EXPECT_EQ(cache_ftell(s), 96);
    EXPECT_EQ(cache_fseek(s, -97, SEEK_CUR), -1);
    EXPECT_EQ(cache_fseek(s, 200, SEEK_SET), 0);
    EXPECT_EQ(cache_ftell(s), 200);
    EXPECT_EQ(cache_fread(buf, 1, 1, s), 0u);
    EXPECT_EQ(cache_fseek(s, 0, 7), -1);

    EXPECT_EQ(cache_fclose(s), 0);
    EXPECT_EQ(cache_state, CACHE_EMPTY);
    EXPECT_EQ(ems_model_handles_in_use(), 0);
}

TEST_F(CacheTest, TakesWholePagesOfEms)
{
    struct { size_t size; unsigned long pages; } cases[] = {
        {1, 1}, {16384, 1}, {16385, 2}, {3 * 16384 + 7, 4}};
    for (auto c : cases) {
        std::string path = folder.write("p.tim", counting_bytes(c.size));
        FILE *s = cache_fopen(path.c_str(), "rb-");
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
    cache_fclose(second);
    EXPECT_EQ(cache_state, CACHE_HOLDS_FILE);
    EXPECT_EQ(cache_stream, first);
    cache_fclose(first);
}

TEST_F(CacheTest, OtherModesNeverTouchEms)
{
    std::string a = folder.write("a.tim", counting_bytes(50));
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
    std::string path = folder.write("a.tim", counting_bytes(20000));
    for (auto &c : cases) {
        reset_converter_run();
        configure_ems(c.config);
        FILE *s = cache_fopen(path.c_str(), "rb-");
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_NE(cache_state, CACHE_HOLDS_FILE) << c.what;
        EXPECT_EQ(ems_model_handles_in_use(), 0) << c.what;
        unsigned char buf[4];
        cache_fseek(s, 19996, SEEK_SET);
        EXPECT_EQ(cache_fread(buf, 1, 4, s), 4u) << c.what;
        EXPECT_EQ(buf[3], (unsigned char)19999) << c.what;
        cache_fclose(s);
    }
}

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

TEST_F(CacheTest, AnUnnamedCopyIsStillUsedAndFreedOnClose)
{
    configure_ems({1, 2048, 0, 1, 0, 0});
    std::string path = folder.write("a.tim", counting_bytes(100));
    FILE *s = cache_fopen(path.c_str(), "rb-");
    EXPECT_EQ(cache_state, CACHE_HOLDS_FILE);
    static const char name[8] = {'E', 'F', '_', 'T', 'M', 'P', 0, 0};
    EXPECT_EQ(kit_ems_findname(name), 0u);
    cache_fclose(s);
    EXPECT_EQ(ems_model_handles_in_use(), 0);
}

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
    fclose(s);
}

TEST_F(CacheTest, ReleaseWithoutEmsDoesNothing)
{
    configure_ems({0, 2048, 0, 0, 0, 0});
    cache_release();
    EXPECT_EQ(cache_state, CACHE_NO_EMS);
}

} // namespace
