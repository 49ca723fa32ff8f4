#include "image/tim_colour.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

/* What a TIM colour means in 8-bit channels, worked out here from its
 * definition: each 5-bit field scaled by 255 / 31, the quotient cut off. */
void expected_bgr(unsigned value, unsigned char *bgr)
{
    bgr[0] = (unsigned char)(((value >> 10) & 31) * 255 / 31);
    bgr[1] = (unsigned char)(((value >> 5) & 31) * 255 / 31);
    bgr[2] = (unsigned char)((value & 31) * 255 / 31);
}

std::vector<unsigned char> little_endian_row(const std::vector<unsigned> &values)
{
    std::vector<unsigned char> row;
    for (unsigned v : values) {
        row.push_back((unsigned char)v);
        row.push_back((unsigned char)(v >> 8));
    }
    return row;
}

/* Each way of converting this machine has: one pixel at a time, and the
 * wide registers the processor offers. */
class TimRowToBgr : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
#if defined(__x86_64__) && defined(__GNUC__)
        if (GetParam() == TIM_WIDE_AVX2 && !__builtin_cpu_supports("avx2"))
            GTEST_SKIP() << "the processor has no such registers";
        if (GetParam() == TIM_WIDE_AVX512 &&
            !(__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")))
            GTEST_SKIP() << "the processor has no such registers";
#else
        if (GetParam() != TIM_WIDE_NONE)
            GTEST_SKIP() << "no wide path on this machine";
#endif
        tim_wide_path = GetParam();
    }
    void TearDown() override { tim_wide_path = TIM_WIDE_UNKNOWN; }
};

INSTANTIATE_TEST_SUITE_P(EachPath, TimRowToBgr,
                         ::testing::Values(TIM_WIDE_NONE, TIM_WIDE_AVX2, TIM_WIDE_AVX512));

TEST_P(TimRowToBgr, EveryColourIncludingTheSemiTransparencyBit)
{
    std::vector<unsigned> values;
    for (unsigned v = 0; v < 65536; v++)
        values.push_back(v);
    std::vector<unsigned char> row = little_endian_row(values);
    std::vector<unsigned char> bgr(3 * values.size());
    tim_row_to_bgr(row.data(), bgr.data(), (int)values.size());
    for (unsigned v = 0; v < 65536; v++) {
        unsigned char want[3];
        expected_bgr(v, want);
        ASSERT_EQ(want[0], bgr[3 * v]) << "colour " << v;
        ASSERT_EQ(want[1], bgr[3 * v + 1]) << "colour " << v;
        ASSERT_EQ(want[2], bgr[3 * v + 2]) << "colour " << v;
    }
}

/* Every width up to a few groups of pixels: each pixel right, and not a
 * byte written past the row's last pixel. */
TEST_P(TimRowToBgr, EveryShortWidthStopsAtTheRowsEnd)
{
    const unsigned char guard = 0xA5;
    for (int width = 0; width <= 60; width++) {
        std::vector<unsigned> values;
        for (int i = 0; i < width; i++)
            values.push_back((unsigned)(i * 40503u + 7u * (unsigned)width) & 0xFFFF);
        std::vector<unsigned char> row = little_endian_row(values);
        row.resize(row.size() + 16, 0xFF); /* input past the row must not matter */
        std::vector<unsigned char> bgr(3 * (size_t)width + 32, guard);
        tim_row_to_bgr(row.data(), bgr.data(), width);
        for (int i = 0; i < width; i++) {
            unsigned char want[3];
            expected_bgr(values[(size_t)i], want);
            ASSERT_EQ(0, memcmp(want, &bgr[3 * (size_t)i], 3)) << "width " << width << " pixel " << i;
        }
        for (size_t at = 3 * (size_t)width; at < bgr.size(); at++)
            ASSERT_EQ(guard, bgr[at]) << "width " << width << " byte " << at;
    }
}

} // namespace
