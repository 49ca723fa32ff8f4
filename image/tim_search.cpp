#include "image/tim_search.h"

#include <string.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <emmintrin.h>
#define TIM_SEARCH_SSE2 1
#endif

enum {
    TIM_ID = 0x10,
    FLAGS_LOW_BITS = 0xF,
    HAS_CLUT = 8,
    MODE_BITS = 7
};

static unsigned read_le16(const unsigned char *at)
{
    return at[0] | (at[1] << 8);
}

static unsigned long read_le32(const unsigned char *at)
{
    return read_le16(at) | ((unsigned long)read_le16(at + 2) << 16);
}

/* Bits 0-3 of the flags the search takes: 4-bit and 8-bit images with a
 * colour table, 16-bit and 24-bit ones with or without a colour-table
 * block; and 4-bit and 8-bit ones without a colour table, but only with
 * bits 4-31 clear: such an image has one block, so less of it to hold
 * together, and runs of words 10 00 00 00 would pass as one otherwise.
 * Not mixed mode (4), whose pixels have no one depth, nor modes 5-7,
 * which the format does not define. */
static int flags_taken(unsigned long flags)
{
    switch (flags & FLAGS_LOW_BITS) {
    case 0x0: case 0x1:
        return (flags >> 4) == 0;
    case 0x8: case 0x9: case 0x2: case 0xA: case 0x3: case 0xB:
        return 1;
    default:
        return 0;
    }
}

/* A block head at `at`: gives its length, or 0 when its fields do not
 * agree (see the header). w and h receive its size. */
static unsigned long block_length(const unsigned char *at, unsigned *w, unsigned *h)
{
    unsigned long length = read_le32(at);
    unsigned x = read_le16(at + 4), y = read_le16(at + 6);
    *w = read_le16(at + 8);
    *h = read_le16(at + 10);
    if (*w == 0 || *h == 0 || *w > TIM_SEARCH_FB_WIDTH || *h > TIM_SEARCH_FB_HEIGHT ||
        x >= TIM_SEARCH_FB_WIDTH || y >= TIM_SEARCH_FB_HEIGHT)
        return 0;
    unsigned long exact = TIM_SEARCH_BLOCK_HEAD + 2UL * *w * *h;
    if (length < exact || length > exact + TIM_SEARCH_SLACK)
        return 0;
    return length;
}

static enum tim_search_verdict need(struct tim_search_header *found, unsigned long bytes)
{
    found->needed = bytes;
    return TIM_SEARCH_MORE;
}

/* The width in pixels of w 16-bit units of a row. */
static unsigned pixel_width(int mode, unsigned w)
{
    switch (mode) {
    case 0: return 4 * w;
    case 1: return 2 * w;
    case 3: return 2 * w / 3;
    default: return w;
    }
}

enum tim_search_verdict tim_search_test(const unsigned char *at, unsigned long held,
                                        struct tim_search_header *found)
{
    if (held < TIM_SEARCH_HEADER)
        return need(found, TIM_SEARCH_HEADER);
    unsigned long flags = read_le32(at + 4);
    if (read_le32(at) != TIM_ID || !flags_taken(flags))
        return TIM_SEARCH_NONE;
    unsigned w, h;
    unsigned long first = block_length(at + 8, &w, &h);
    if (first == 0)
        return TIM_SEARCH_NONE;
    found->mode = (int)(flags & MODE_BITS);
    found->tables = 0;
    unsigned long pixels = 8; /* where the pixel block starts */
    if (flags & HAS_CLUT) {
        found->tables = h;
        pixels += first;
        if (held < pixels + TIM_SEARCH_BLOCK_HEAD)
            return need(found, pixels + TIM_SEARCH_BLOCK_HEAD);
        unsigned long length = block_length(at + pixels, &w, &h);
        if (length == 0)
            return TIM_SEARCH_NONE;
        found->length = pixels + length;
    } else {
        found->length = pixels + first;
    }
    found->width = pixel_width(found->mode, w);
    found->height = h;
    return TIM_SEARCH_IMAGE;
}

static int is_id(const unsigned char *at)
{
    return at[0] == TIM_ID && at[1] == 0 && at[2] == 0 && at[3] == 0;
}

unsigned long tim_search_find_id_plain(const unsigned char *bytes, unsigned long count)
{
    for (unsigned long i = 0; i < count; i += 4)
        if (is_id(bytes + i))
            return i;
    return count;
}

#ifndef GRELVO_DOS
/* memchr finds each byte 10h; most lie off a boundary or are no word 10h. */
unsigned long tim_search_find_id_memchr(const unsigned char *bytes, unsigned long count)
{
    unsigned long i = 0;
    while (i < count) {
        const unsigned char *hit = (const unsigned char *)memchr(bytes + i, TIM_ID, count - i);
        if (!hit)
            return count;
        unsigned long at = (unsigned long)(hit - bytes);
        unsigned long word = at & ~3UL;
        if (word == at && at + 4 <= count && is_id(hit))
            return at;
        i = word + 4;
    }
    return count;
}
#endif

#ifdef TIM_SEARCH_SSE2
/* Four words at a time, 64 bytes a step: each 32-bit lane is compared
 * with 0x00000010 whole, so only words on a boundary can match. */
static unsigned long find_id_sse2(const unsigned char *bytes, unsigned long count)
{
    const __m128i id = _mm_set1_epi32(TIM_ID);
    unsigned long i = 0;
    for (; i + 64 <= count; i += 64) {
        __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(bytes + i)), id);
        __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(bytes + i + 16)), id);
        __m128i c = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(bytes + i + 32)), id);
        __m128i d = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(bytes + i + 48)), id);
        __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        if (_mm_movemask_epi8(any) != 0)
            return i + tim_search_find_id_plain(bytes + i, 64);
    }
    return i + tim_search_find_id_plain(bytes + i, count - i);
}
#endif

unsigned long tim_search_find_id(const unsigned char *bytes, unsigned long count)
{
#if defined(TIM_SEARCH_SSE2)
    return find_id_sse2(bytes, count);
#elif !defined(GRELVO_DOS)
    return tim_search_find_id_memchr(bytes, count);
#else
    return tim_search_find_id_plain(bytes, count);
#endif
}
