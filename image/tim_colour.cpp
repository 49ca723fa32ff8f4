#include "image/tim_colour.h"

const unsigned char tim_channel_8bit[32] = {
    0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,
    90,  98,  106, 115, 123, 131, 139, 148, 156, 164, 172,
    180, 189, 197, 205, 213, 222, 230, 238, 246, 255};

void tim_row_to_bgr_plain(const unsigned char *pixels, unsigned char *bgr, int width)
{
    for (int i = 0; i < width; i++)
        tim_colour_to_bgr(pixels + 2 * i, bgr + 3 * i);
}

/* The host's x86-64 processors convert eight pixels at a time with SSSE3,
 * which converting 16-bit images spends most of its time in otherwise.
 * Each 5-bit channel c becomes (c * 1053) >> 7, which is c * 255 / 31 with
 * the quotient cut off for every c from 0 to 31 (the table's values, as the
 * tests check for all 65,536 colour words), in 16-bit lanes. The DOS program
 * (16-bit code for the 386) takes the plain path. */
#if defined(__x86_64__) && defined(__GNUC__)
#include <string.h>
#include <tmmintrin.h>

/* Eight pixels into 24 bytes at bgr, and four bytes of no meaning after
 * them: bgr must have room for 28. */
__attribute__((target("ssse3"))) static void eight_to_bgr(const unsigned char *pixels,
                                                          unsigned char *bgr)
{
    const __m128i channel = _mm_set1_epi16(31);
    const __m128i scale = _mm_set1_epi16(1053);
    /* Four blue, green, red, zero quadruples into twelve bytes. */
    const __m128i drop_fourth = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1,
                                              -1, -1);
    __m128i colours = _mm_loadu_si128((const __m128i *)pixels);
    __m128i red = _mm_and_si128(colours, channel);
    __m128i green = _mm_and_si128(_mm_srli_epi16(colours, 5), channel);
    __m128i blue = _mm_and_si128(_mm_srli_epi16(colours, 10), channel);
    red = _mm_srli_epi16(_mm_mullo_epi16(red, scale), 7);
    green = _mm_srli_epi16(_mm_mullo_epi16(green, scale), 7);
    blue = _mm_srli_epi16(_mm_mullo_epi16(blue, scale), 7);
    __m128i blue_green = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
    __m128i first = _mm_unpacklo_epi16(blue_green, red);
    __m128i second = _mm_unpackhi_epi16(blue_green, red);
    _mm_storeu_si128((__m128i *)bgr, _mm_shuffle_epi8(first, drop_fourth));
    _mm_storeu_si128((__m128i *)(bgr + 12), _mm_shuffle_epi8(second, drop_fourth));
}

__attribute__((target("ssse3"))) static void row_to_bgr_ssse3(const unsigned char *pixels,
                                                              unsigned char *bgr, int width)
{
    int i = 0;
    /* The loop stops while two more pixels follow, so the four extra bytes
     * of each group land on bytes of this row that are written again. */
    for (; i + 10 <= width; i += 8)
        eight_to_bgr(pixels + 2 * i, bgr + 3 * i);
    /* The last one to nine pixels go through copies with room to spare:
     * nothing is read or written past the row's ends, and short rows,
     * common in small images, take the wide path too. */
    int left = width - i;
    if (left > 0) {
        unsigned char in[32] = {0};
        unsigned char out[2 * 24 + 4];
        memcpy(in, pixels + 2 * i, 2 * (size_t)left);
        eight_to_bgr(in, out);
        if (left > 8)
            eight_to_bgr(in + 16, out + 24);
        memcpy(bgr + 3 * i, out, 3 * (size_t)left);
    }
}

static int wide_path = -1; /* -1: not asked yet */

static int has_ssse3(void)
{
    if (wide_path < 0)
        wide_path = __builtin_cpu_supports("ssse3") ? 1 : 0;
    return wide_path;
}

void tim_row_to_bgr(const unsigned char *pixels, unsigned char *bgr, int width)
{
    if (has_ssse3())
        row_to_bgr_ssse3(pixels, bgr, width);
    else
        tim_row_to_bgr_plain(pixels, bgr, width);
}
#else
void tim_row_to_bgr(const unsigned char *pixels, unsigned char *bgr, int width)
{
    tim_row_to_bgr_plain(pixels, bgr, width);
}
#endif
