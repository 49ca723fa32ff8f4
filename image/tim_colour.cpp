#include "image/tim_colour.h"

const unsigned char tim_channel_8bit[32] = {
    0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,
    90,  98,  106, 115, 123, 131, 139, 148, 156, 164, 172,
    180, 189, 197, 205, 213, 222, 230, 238, 246, 255};

void rgb_row_to_bgr(const unsigned char *rgb, unsigned char *bgr, int width)
{
    for (int i = 0; i < width; i++) {
        bgr[3 * i] = rgb[3 * i + 2];
        bgr[3 * i + 1] = rgb[3 * i + 1];
        bgr[3 * i + 2] = rgb[3 * i];
    }
}

/* One pixel at a time, through tables: every machine can. Blue comes
 * from the colour's high byte and red from its low byte by tables of 256
 * (tim_channel_8bit's values, c * 255 / 31, made by the compiler), green
 * through the table of 32; the loop counts down and tests at its end.
 * Where a pixel's every instruction counts (the DOS program on a 386),
 * that is four fewer a pixel than tim_colour_to_bgr's shifts and masks. */
struct channel_of_byte {
    unsigned char blue_of_high[256];
    unsigned char red_of_low[256];
};

static constexpr struct channel_of_byte make_channel_of_byte(void)
{
    struct channel_of_byte t = {};
    for (int b = 0; b < 256; b++) {
        t.blue_of_high[b] = (unsigned char)(((b >> 2) & 31) * 255 / 31);
        t.red_of_low[b] = (unsigned char)((b & 31) * 255 / 31);
    }
    return t;
}

static constexpr struct channel_of_byte channel_of_byte = make_channel_of_byte();

static void row_to_bgr_plain(const unsigned char *pixels, unsigned char *bgr, int width)
{
    if (width <= 0)
        return;
    unsigned left = (unsigned)width;
    do {
        unsigned value = pixels[0] | pixels[1] << 8;
        bgr[0] = channel_of_byte.blue_of_high[value >> 8];
        bgr[1] = tim_channel_8bit[(value >> 5) & 31];
        bgr[2] = channel_of_byte.red_of_low[value & 0xFF];
        pixels += 2;
        bgr += 3;
    } while (--left);
}

/* The host's x86-64 processors convert many pixels at a time, which
 * converting 16-bit images spends most of its time in otherwise: 32 with
 * AVX-512 where the processor has its byte permutes (VBMI), else sixteen
 * with AVX2. Each 5-bit channel c becomes (c * 1053) >> 7, which is
 * c * 255 / 31 with the quotient cut off for every c from 0 to 31 (the
 * table's values, as the tests check for all 65,536 colour words), in
 * 16-bit lanes. Processors without AVX2, and the DOS program (16-bit code
 * for the 386), take the plain path. */
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#include <string.h>

int tim_wide_path = TIM_WIDE_UNKNOWN;

/* Sixteen pixels into 48 bytes at bgr, and four bytes of no meaning after
 * them: bgr must have room for 52. Each 128-bit lane works on eight
 * pixels, so each unpacked half holds four pixels of each lane. */
__attribute__((target("avx2"))) static void sixteen_to_bgr(const unsigned char *pixels,
                                                           unsigned char *bgr)
{
    const __m256i channel = _mm256_set1_epi16(31);
    const __m256i scale = _mm256_set1_epi16(1053);
    /* Four blue, green, red, zero quadruples into twelve bytes, a lane. */
    const __m256i drop_fourth =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                         6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    __m256i colours = _mm256_loadu_si256((const __m256i *)pixels);
    __m256i red = _mm256_and_si256(colours, channel);
    __m256i green = _mm256_and_si256(_mm256_srli_epi16(colours, 5), channel);
    __m256i blue = _mm256_and_si256(_mm256_srli_epi16(colours, 10), channel);
    red = _mm256_srli_epi16(_mm256_mullo_epi16(red, scale), 7);
    green = _mm256_srli_epi16(_mm256_mullo_epi16(green, scale), 7);
    blue = _mm256_srli_epi16(_mm256_mullo_epi16(blue, scale), 7);
    __m256i blue_green = _mm256_or_si256(blue, _mm256_slli_epi16(green, 8));
    __m256i first = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(blue_green, red), drop_fourth);
    __m256i second = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(blue_green, red), drop_fourth);
    _mm_storeu_si128((__m128i *)bgr, _mm256_castsi256_si128(first));              /* 0-3 */
    _mm_storeu_si128((__m128i *)(bgr + 12), _mm256_castsi256_si128(second));      /* 4-7 */
    _mm_storeu_si128((__m128i *)(bgr + 24), _mm256_extracti128_si256(first, 1));  /* 8-11 */
    _mm_storeu_si128((__m128i *)(bgr + 36), _mm256_extracti128_si256(second, 1)); /* 12-15 */
}

__attribute__((target("avx2"))) static void row_to_bgr_avx2(const unsigned char *pixels,
                                                            unsigned char *bgr, int width)
{
    int i = 0;
    /* The loop stops while two more pixels follow, so each group's four
     * extra bytes land on bytes of this row that are written again. */
    for (; i + 18 <= width; i += 16)
        sixteen_to_bgr(pixels + 2 * i, bgr + 3 * i);
    /* The last one to seventeen pixels go through copies with room to
     * spare: nothing is read or written past the row's ends, and short
     * rows, common in small images, take the wide path too. */
    int left = width - i;
    if (left > 0) {
        unsigned char in[2 * 32] = {0};
        unsigned char out[2 * 48 + 4];
        memcpy(in, pixels + 2 * i, 2 * (size_t)left);
        sixteen_to_bgr(in, out);
        if (left > 16)
            sixteen_to_bgr(in + 32, out + 48);
        memcpy(bgr + 3 * i, out, 3 * (size_t)left);
    }
}

/* Where byte k of the 96 output bytes of 32 pixels comes from: pixel
 * k / 3's blue (its byte of blue_green), green (the byte after) or red
 * (from the second register, numbered from 64 on). */
struct bgr_sources {
    unsigned char first[64];
    unsigned char second[64];
};

static constexpr struct bgr_sources make_bgr_sources(void)
{
    struct bgr_sources s = {};
    for (int k = 0; k < 96; k++) {
        int channel = k % 3;
        int from = channel == 2 ? 64 + 2 * (k / 3) : 2 * (k / 3) + channel;
        if (k < 64)
            s.first[k] = (unsigned char)from;
        else
            s.second[k - 64] = (unsigned char)from;
    }
    return s;
}

static constexpr struct bgr_sources bgr_sources = make_bgr_sources();

#define AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

/* 32 pixels into the first 64 and the next 32 of their output bytes.
 * Each channel is scaled where it lies, as (c << 9) * 1053 >> 16, one
 * multiply for each: that is (c * 1053) >> 7. */
AVX512_VBMI static inline void thirty_two_to_bgr(__m512i colours, __m512i *first,
                                                 __m512i *second)
{
    const __m512i field = _mm512_set1_epi16(31 << 9);
    const __m512i scale = _mm512_set1_epi16(1053);
    __m512i red = _mm512_mulhi_epu16(_mm512_and_si512(_mm512_slli_epi16(colours, 9), field), scale);
    __m512i green =
        _mm512_mulhi_epu16(_mm512_and_si512(_mm512_slli_epi16(colours, 4), field), scale);
    __m512i blue = _mm512_mulhi_epu16(_mm512_and_si512(_mm512_srli_epi16(colours, 1), field), scale);
    __m512i blue_green = _mm512_or_si512(blue, _mm512_slli_epi16(green, 8));
    *first = _mm512_permutex2var_epi8(blue_green, _mm512_loadu_si512(bgr_sources.first), red);
    *second = _mm512_permutex2var_epi8(blue_green, _mm512_loadu_si512(bgr_sources.second), red);
}

/* The last 1 to 31 pixels go through masked loads and stores, which touch
 * no byte beyond the row's ends. */
AVX512_VBMI static void row_to_bgr_avx512(const unsigned char *pixels, unsigned char *bgr,
                                          int width)
{
    __m512i first, second;
    int i = 0;
    for (; i + 32 <= width; i += 32) {
        thirty_two_to_bgr(_mm512_loadu_si512(pixels + 2 * i), &first, &second);
        _mm512_storeu_si512(bgr + 3 * i, first);
        _mm512_mask_storeu_epi8(bgr + 3 * i + 64, 0xFFFFFFFFULL, second); /* 32 bytes */
    }
    int left = width - i;
    if (left <= 0)
        return;
    __mmask32 words = (__mmask32)(0xFFFFFFFFu >> (32 - left));
    thirty_two_to_bgr(_mm512_maskz_loadu_epi16(words, pixels + 2 * i), &first, &second);
    int bytes = 3 * left; /* never 64, a multiple of 3 */
    if (bytes < 64) {
        _mm512_mask_storeu_epi8(bgr + 3 * i, ~0ULL >> (64 - bytes), first);
    } else {
        _mm512_storeu_si512(bgr + 3 * i, first);
        _mm512_mask_storeu_epi8(bgr + 3 * i + 64, ~0ULL >> (128 - bytes), second);
    }
}

static int widest_path(void)
{
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
        return TIM_WIDE_AVX512;
    return __builtin_cpu_supports("avx2") ? TIM_WIDE_AVX2 : TIM_WIDE_NONE;
}

void tim_row_to_bgr(const unsigned char *pixels, unsigned char *bgr, int width)
{
    if (tim_wide_path == TIM_WIDE_UNKNOWN)
        tim_wide_path = widest_path();
    if (tim_wide_path == TIM_WIDE_AVX512)
        row_to_bgr_avx512(pixels, bgr, width);
    else if (tim_wide_path == TIM_WIDE_AVX2)
        row_to_bgr_avx2(pixels, bgr, width);
    else
        row_to_bgr_plain(pixels, bgr, width);
}
#else
int tim_wide_path = TIM_WIDE_NONE;

void tim_row_to_bgr(const unsigned char *pixels, unsigned char *bgr, int width)
{
    row_to_bgr_plain(pixels, bgr, width);
}
#endif
