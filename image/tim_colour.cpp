#include "image/tim_colour.h"

const unsigned char tim_channel_8bit[32] = {
    0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,
    90,  98,  106, 115, 123, 131, 139, 148, 156, 164, 172,
    180, 189, 197, 205, 213, 222, 230, 238, 246, 255};

/* One pixel at a time, through the table: every machine, and the few
 * pixels at a row's end that the wide path leaves. */
static void row_to_bgr_plain(const unsigned char *pixels, unsigned char *bgr, int from,
                             int width)
{
    for (int i = from; i < width; i++)
        tim_colour_to_bgr(pixels + 2 * i, bgr + 3 * i);
}

/* The host's x86-64 processors convert eight pixels at a time with SSSE3,
 * which converting 16-bit images spends most of its time in otherwise.
 * Each 5-bit channel c becomes (c * 1053) >> 7, which is c * 255 / 31 with
 * the quotient cut off for every c from 0 to 31 (the table's values, as the
 * tests check for all 32,768 colours), in 16-bit lanes. The DOS program
 * (16-bit code for the 386) takes the plain path. */
#if defined(__x86_64__) && defined(__GNUC__)
#include <tmmintrin.h>

__attribute__((target("ssse3"))) static int row_to_bgr_ssse3(const unsigned char *pixels,
                                                             unsigned char *bgr, int width)
{
    const __m128i channel = _mm_set1_epi16(31);
    const __m128i scale = _mm_set1_epi16(1053);
    /* Four blue, green, red, zero quadruples into twelve bytes. */
    const __m128i drop_fourth = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1,
                                              -1, -1);
    int i = 0;
    /* Each group of eight stores 28 bytes for its 24: the loop stops while
     * two more pixels follow, so the extra four land on bytes of this row
     * that the next group or the plain tail writes again. */
    for (; i + 10 <= width; i += 8) {
        __m128i colours = _mm_loadu_si128((const __m128i *)(pixels + 2 * i));
        __m128i red = _mm_and_si128(colours, channel);
        __m128i green = _mm_and_si128(_mm_srli_epi16(colours, 5), channel);
        __m128i blue = _mm_and_si128(_mm_srli_epi16(colours, 10), channel);
        red = _mm_srli_epi16(_mm_mullo_epi16(red, scale), 7);
        green = _mm_srli_epi16(_mm_mullo_epi16(green, scale), 7);
        blue = _mm_srli_epi16(_mm_mullo_epi16(blue, scale), 7);
        __m128i blue_green = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
        __m128i first = _mm_unpacklo_epi16(blue_green, red);
        __m128i second = _mm_unpackhi_epi16(blue_green, red);
        _mm_storeu_si128((__m128i *)(bgr + 3 * i), _mm_shuffle_epi8(first, drop_fourth));
        _mm_storeu_si128((__m128i *)(bgr + 3 * i + 12), _mm_shuffle_epi8(second, drop_fourth));
    }
    return i;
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
    int done = has_ssse3() ? row_to_bgr_ssse3(pixels, bgr, width) : 0;
    row_to_bgr_plain(pixels, bgr, done, width);
}
#else
void tim_row_to_bgr(const unsigned char *pixels, unsigned char *bgr, int width)
{
    row_to_bgr_plain(pixels, bgr, 0, width);
}
#endif
