#include "image/tim_search.h"

#include "image/little_endian.h"

#include <string.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TIM_SEARCH_SSE2 1
#endif

enum {
    TIM_ID = 0x10,
    FLAGS_LOW_BITS = 0xF,
    HAS_CLUT = 8,
    MODE_BITS = 7,
    MODE_4BIT = 0,
    MODE_8BIT = 1,
    MODE_16BIT = 2
};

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

unsigned long tim_search_exact_length(unsigned w, unsigned h)
{
    return TIM_SEARCH_BLOCK_HEAD + 2UL * w * h;
}

static void read_block(const unsigned char *at, struct tim_search_block *block)
{
    block->length = read_le32(at);
    block->x = read_le16(at + 4);
    block->y = read_le16(at + 6);
    block->w = read_le16(at + 8);
    block->h = read_le16(at + 10);
}

/* The block starts inside the frame buffer and is no larger than it. */
static int inside_frame_buffer(const struct tim_search_block *block)
{
    return block->x < TIM_SEARCH_FB_WIDTH && block->y < TIM_SEARCH_FB_HEIGHT &&
           block->w <= TIM_SEARCH_FB_WIDTH && block->h <= TIM_SEARCH_FB_HEIGHT;
}

static int padded(unsigned long length, unsigned long exact)
{
    return length > exact && length <= exact + TIM_SEARCH_SLACK;
}

static enum tim_search_verdict need(struct tim_search_header *found, unsigned long bytes)
{
    found->needed = bytes;
    return TIM_SEARCH_MORE;
}

static enum tim_search_verdict refuse(struct tim_search_header *found,
                                      enum tim_search_refusal why, unsigned long length,
                                      unsigned long exact)
{
    found->refusal = why;
    found->refused_length = length;
    found->refused_exact = exact;
    return TIM_SEARCH_NONE;
}

/* The width in pixels of w 16-bit units of a row. */
static unsigned pixel_width(int mode, unsigned w)
{
    switch (mode) {
    case MODE_4BIT: return 4 * w;
    case MODE_8BIT: return 2 * w;
    case MODE_16BIT: return w;
    default: return 2 * w / 3;
    }
}

/* The colour-table block at 8: its tables, with found->inexact, or -1
 * when it is refused (found->refusal says whether it was close). 0 is a
 * block that is exact, 1 one that is taken otherwise. */
static int take_table_block(const unsigned char *at, struct tim_search_header *found)
{
    struct tim_search_block *table = &found->table;
    read_block(at + 8, table);
    if (!inside_frame_buffer(table))
        return -1;
    if (table->w == 0 && table->h == 0 && found->mode <= MODE_8BIT) {
        /* Entries and count left 0: the length says how many tables. */
        unsigned long table_bytes = found->mode == MODE_4BIT ? 2UL * 16 : 2UL * 256;
        unsigned long data = table->length - TIM_SEARCH_BLOCK_HEAD;
        if (table->length <= TIM_SEARCH_BLOCK_HEAD || data % table_bytes != 0 ||
            data > 2UL * TIM_SEARCH_FB_WIDTH * TIM_SEARCH_FB_HEIGHT)
            return -1;
        found->tables = (unsigned)(data / table_bytes);
        found->inexact |= TIM_SEARCH_TABLE_COUNT_ZERO;
        return 1;
    }
    if (table->w == 0 || table->h == 0)
        return -1;
    found->tables = table->h;
    unsigned long exact = tim_search_exact_length(table->w, table->h);
    if (table->length == exact)
        return 0;
    if (padded(table->length, exact)) {
        found->inexact |= TIM_SEARCH_TABLE_PADDED;
        return 1;
    }
    refuse(found, TIM_SEARCH_TABLE_LENGTH, table->length, exact);
    return -1;
}

/* The pixel block at pixels, after a colour-table block that is exact or
 * not (table_exact -1: none), in an image of the flags given: the image's
 * length, or 0 when it is refused. */
static unsigned long take_pixel_block(const unsigned char *at, unsigned long pixels,
                                      int table_exact, unsigned long flags,
                                      struct tim_search_header *found)
{
    struct tim_search_block *block = &found->pixel;
    read_block(at + pixels, block);
    /* A palette image: tables without pixels. */
    int tables_alone = found->mode <= MODE_8BIT && found->has_table_block;
    int close = table_exact >= 0; /* the first block is the pixel block: not close */
    if (!inside_frame_buffer(block) || ((block->w == 0 || block->h == 0) && !tables_alone)) {
        if (close)
            refuse(found, TIM_SEARCH_PIXEL_BLOCK, 0, 0);
        return 0;
    }
    unsigned long exact = tim_search_exact_length(block->w, block->h);
    unsigned long end = pixels + exact;
    if (block->length == exact)
        return end;
    /* A pixel block alone holds the image together by its length and the
     * flags word: with bits 4-31 set (which the test otherwise ignores)
     * only its exact length is taken, and a 4-bit or 8-bit image (whose
     * word is 0 or 1) is never taken headless; else data of small 16-bit
     * numbers in programs and libraries passes as an image. */
    int alone = table_exact < 0;
    if (alone && (flags >> 4) != 0)
        return 0;
    if (padded(block->length, exact)) {
        found->inexact |= TIM_SEARCH_PIXEL_PADDED;
        return pixels + block->length;
    }
    int headless_taken = !(alone && found->mode <= MODE_8BIT);
    if (block->length == exact - TIM_SEARCH_BLOCK_HEAD && headless_taken) {
        found->inexact |= TIM_SEARCH_PIXEL_HEADLESS;
        return end;
    }
    if (table_exact == 0) {
        found->inexact |= TIM_SEARCH_PIXEL_OTHER;
        return end;
    }
    if (close)
        refuse(found, TIM_SEARCH_PIXEL_LENGTH, block->length, exact);
    return 0;
}

enum tim_search_verdict tim_search_test(const unsigned char *at, unsigned long held,
                                        struct tim_search_header *found)
{
    found->refusal = TIM_SEARCH_NOT_CLOSE;
    if (held < TIM_SEARCH_HEADER)
        return need(found, TIM_SEARCH_HEADER);
    unsigned long flags = read_le32(at + 4);
    if (read_le32(at) != TIM_ID || !flags_taken(flags))
        return TIM_SEARCH_NONE;
    found->mode = (int)(flags & MODE_BITS);
    found->tables = 0;
    found->inexact = 0;
    found->has_table_block = (flags & HAS_CLUT) != 0;
    unsigned long pixels = 8; /* where the pixel block starts */
    int table_exact = -1;
    if (found->has_table_block) {
        table_exact = take_table_block(at, found);
        if (table_exact < 0)
            return TIM_SEARCH_NONE;
        pixels += found->table.length;
        if (held < pixels + TIM_SEARCH_BLOCK_HEAD)
            return need(found, pixels + TIM_SEARCH_BLOCK_HEAD);
    }
    unsigned long length = take_pixel_block(at, pixels, table_exact, flags, found);
    if (length == 0)
        return TIM_SEARCH_NONE;
    found->length = length;
    found->width = pixel_width(found->mode, found->pixel.w);
    found->height = found->pixel.h;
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

/* The places tested in count bytes: every one with four bytes from it. */
static unsigned long places_in(unsigned long count)
{
    return count < 4 ? 0 : count - 3;
}

unsigned long tim_search_find_id_any_plain(const unsigned char *bytes, unsigned long count)
{
    unsigned long places = places_in(count);
    for (unsigned long i = 0; i < places; i++)
        if (is_id(bytes + i))
            return i;
    return places;
}

#ifndef GRELVO_DOS
/* memchr finds each byte 10h among the first places of the count bytes;
 * a place is one every step bytes (1 or 4) where the identifier stands
 * whole. Most bytes 10h lie between two places or are no word 10h. */
static unsigned long find_id_by_memchr(const unsigned char *bytes, unsigned long count,
                                       unsigned long places, unsigned long step)
{
    unsigned long i = 0;
    while (i < places) {
        const unsigned char *hit = (const unsigned char *)memchr(bytes + i, TIM_ID, places - i);
        if (!hit)
            return places;
        unsigned long at = (unsigned long)(hit - bytes);
        unsigned long place = at - at % step;
        if (place == at && at + 4 <= count && is_id(hit))
            return at;
        i = place + step;
    }
    return places;
}

unsigned long tim_search_find_id_memchr(const unsigned char *bytes, unsigned long count)
{
    return find_id_by_memchr(bytes, count, count, 4);
}

unsigned long tim_search_find_id_any_memchr(const unsigned char *bytes, unsigned long count)
{
    return find_id_by_memchr(bytes, count, places_in(count), 1);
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

static __m128i load(const unsigned char *at)
{
    return _mm_loadu_si128((const __m128i *)at);
}

/* The places among the 16 from at whose byte is 10h and whose next three
 * are 0, as a byte mask. */
static __m128i ids_from(const unsigned char *at)
{
    __m128i rest = _mm_or_si128(_mm_or_si128(load(at + 1), load(at + 2)), load(at + 3));
    return _mm_and_si128(_mm_cmpeq_epi8(load(at), _mm_set1_epi8(TIM_ID)),
                         _mm_cmpeq_epi8(rest, _mm_setzero_si128()));
}

/* Whether a byte 10h is among the 64 from at. */
static int has_id_byte(const unsigned char *at)
{
    const __m128i id = _mm_set1_epi8(TIM_ID);
    __m128i any = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(load(at), id), _mm_cmpeq_epi8(load(at + 16), id)),
        _mm_or_si128(_mm_cmpeq_epi8(load(at + 32), id), _mm_cmpeq_epi8(load(at + 48), id)));
    return _mm_movemask_epi8(any) != 0;
}

/* Every byte, 64 places a step. An identifier at p holds a 16-bit zero
 * at an even offset (p + 1 for an odd p, p + 2 for an even one): the
 * pairs at b + 2 to b + 65 are tested first, and only a step where one
 * of them is zero (rare in most data but runs of zeros, which then fail
 * the test for a 10h byte) is tested place by place. */
static unsigned long find_id_any_sse2(const unsigned char *bytes, unsigned long count)
{
    const __m128i zero = _mm_setzero_si128();
    unsigned long b = 0;
    for (; b + 67 <= count; b += 64) {
        const unsigned char *pairs = bytes + b + 2;
        __m128i z = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(load(pairs), zero),
                         _mm_cmpeq_epi16(load(pairs + 16), zero)),
            _mm_or_si128(_mm_cmpeq_epi16(load(pairs + 32), zero),
                         _mm_cmpeq_epi16(load(pairs + 48), zero)));
        if (_mm_movemask_epi8(z) == 0)
            continue;
        const unsigned char *at = bytes + b;
        if (!has_id_byte(at))
            continue; /* a run of zeros */
        unsigned long mask = (unsigned long)(unsigned)_mm_movemask_epi8(ids_from(at)) |
                             (unsigned long)(unsigned)_mm_movemask_epi8(ids_from(at + 16)) << 16 |
                             (unsigned long)(unsigned)_mm_movemask_epi8(ids_from(at + 32)) << 32 |
                             (unsigned long)(unsigned)_mm_movemask_epi8(ids_from(at + 48)) << 48;
        if (mask != 0)
            return b + (unsigned long)__builtin_ctzl(mask);
    }
    return b + tim_search_find_id_any_plain(bytes + b, count - b);
}
/* The same with AVX2, where the processor has it: 32 places a register,
 * so half the instructions a step; the search is mostly this filter. */
__attribute__((target("avx2"))) static unsigned long
find_id_any_avx2(const unsigned char *bytes, unsigned long count)
{
    const __m256i zero = _mm256_setzero_si256();
    unsigned long b = 0;
    for (; b + 67 <= count; b += 64) {
        const unsigned char *pairs = bytes + b + 2;
        __m256i z = _mm256_or_si256(
            _mm256_cmpeq_epi16(_mm256_loadu_si256((const __m256i *)pairs), zero),
            _mm256_cmpeq_epi16(_mm256_loadu_si256((const __m256i *)(pairs + 32)), zero));
        if (_mm256_movemask_epi8(z) == 0)
            continue;
        __m256i id = _mm256_set1_epi8(TIM_ID);
        __m256i ids = _mm256_or_si256(
            _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i *)(bytes + b)), id),
            _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i *)(bytes + b + 32)), id));
        if (_mm256_movemask_epi8(ids) == 0)
            continue; /* a run of zeros */
        unsigned long found = find_id_any_sse2(bytes + b, 67);
        if (found < 64)
            return b + found;
    }
    return b + tim_search_find_id_any_plain(bytes + b, count - b);
}

static int has_avx2 = -1;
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

unsigned long tim_search_find_id_any(const unsigned char *bytes, unsigned long count)
{
#if defined(TIM_SEARCH_SSE2)
    if (has_avx2 < 0)
        has_avx2 = __builtin_cpu_supports("avx2") ? 1 : 0;
    return has_avx2 ? find_id_any_avx2(bytes, count) : find_id_any_sse2(bytes, count);
#elif !defined(GRELVO_DOS)
    return tim_search_find_id_any_memchr(bytes, count);
#else
    return tim_search_find_id_any_plain(bytes, count);
#endif
}
