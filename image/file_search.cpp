#include "image/file_search.h"

#include "cache/input_cache.h"
#include "cache/scan_window.h"
#include "driver/prompt.h"
#include "driver/run_state.h"
#include "image/output_names.h"
#include "image/tim_origin.h"
#include "image/tim_reader.h"
#include "image/tim_search.h"

static_assert(!DOS_UNIX_COMMAND_LINE || TIM_SEARCH_IMAGE_MAX <= SCAN_WINDOW_WANT_MAX,
              "the window holds every image the search takes");

/* The search goes through the window this much at a time; every
 * ESC_LOOK_BYTES it looks for ESC, so a long stretch without images ends
 * on ESC (or a signal) as a long conversion does between two images. */
enum { SEARCH_STEP = 256 << 10 };
static const dos_offset ESC_LOOK_BYTES = 16L << 20;

/* What one file's search found. */
struct search_counts {
    unsigned long found;
    unsigned long not_saved;
};

/* Whether the file searched is a raw CD image, read through its sectors'
 * user data. */
static int file_is_raw = 0;

static void look_for_escape(void)
{
    int waiting = key_wait;
    key_wait = 0;
    key_prompt();
    key_wait = waiting;
}

/* The test at position at, asking the window for as many bytes as it
 * needs. Gives its verdict with *bytes the window's bytes from at; an
 * image the data ends inside gives TIM_SEARCH_MORE (when its header was
 * sound as far as the data reaches), with head->needed and *held. */
static enum tim_search_verdict test_at(dos_offset at, struct tim_search_header *head,
                                       const unsigned char **bytes, unsigned long *held)
{
    unsigned long want = TIM_SEARCH_HEADER;
    for (;;) {
        *bytes = scan_window_bytes(at, want, held);
        enum tim_search_verdict verdict = tim_search_test(*bytes, *held, head);
        if (verdict == TIM_SEARCH_IMAGE) {
            if (*held >= head->length)
                return verdict;
            *bytes = scan_window_bytes(at, head->length, held);
            if (*held >= head->length)
                return verdict;
            head->needed = head->length;
            return TIM_SEARCH_MORE; /* cut short */
        }
        if (verdict == TIM_SEARCH_NONE)
            return verdict;
        if (head->needed > want) {
            want = head->needed;
            continue;
        }
        /* The window gives fewer bytes than asked only where the data
         * ends: inside the first 20 there is nothing to tell; past them
         * the header was sound as far as it goes. */
        return want == TIM_SEARCH_HEADER ? TIM_SEARCH_NONE : TIM_SEARCH_MORE;
    }
}

/* Reads the image of length bytes at bytes (position at) as its own file
 * would be read, numbered from number; gives the next number. */
static int read_found_image(FILE *stream, const char *path, dos_offset at,
                            const unsigned char *bytes, const struct tim_search_header *head,
                            int number, struct search_counts *counts)
{
    dos_offset where = scan_window_file_offset(at);
    counts->found++;
    dos_report_counts(DOS_REPORT_SCAN_FOUND, path, where,
                      (unsigned long)head->mode | (unsigned long)head->tables << 8,
                      (unsigned long)head->width << 16 | head->height);
    cache_view_open(stream, bytes, (dos_offset)head->length);
    tim_note_offsets_from(where);
    tim_origin_found_at(where, file_is_raw);
    output_names_found_image(where, number);
    int next = tim_read_image(stream, number);
    cache_view_close();
    if (next == -1) {
        counts->not_saved++;
        dos_report_counts(DOS_REPORT_SCAN_NOT_READ, path, where,
                          (unsigned long)tim_last_refusal.reason, tim_last_refusal.value);
        return number;
    }
    return next;
}

/* What lies at a boundary whose word is the identifier: gives the
 * position the search goes on from. */
static dos_offset candidate_at(FILE *stream, const char *path, dos_offset at, int *number,
                               struct search_counts *counts)
{
    struct tim_search_header head;
    const unsigned char *bytes;
    unsigned long held;
    enum tim_search_verdict verdict = test_at(at, &head, &bytes, &held);
    if (verdict == TIM_SEARCH_NONE)
        return at + 4;
    if (verdict == TIM_SEARCH_MORE) {
        /* A header the file cuts short may be chance bytes: the search
         * goes on inside it. */
        counts->found++;
        counts->not_saved++;
        dos_report_counts(DOS_REPORT_SCAN_CUT_SHORT, path, scan_window_file_offset(at), held,
                          head.needed);
        return at + 4;
    }
    *number = read_found_image(stream, path, at, bytes, &head, *number, counts);
    return at + (dos_offset)((head.length + 3) & ~3UL);
}

int search_file(const char *path)
{
    FILE *stream = cache_fopen(path, "rb");
    if (!stream)
        return -1;
    /* The window's reads go straight into it, no stream buffer between. */
    cache_set_buffer(stream, NULL, 0);
    int raw = scan_window_start(stream);
    file_is_raw = raw;
    tim_begin_file(path, 1);
    struct search_counts counts = {0, 0};
    int number = 0;
    dos_offset at = 0;
    dos_offset next_look = ESC_LOOK_BYTES;
    for (;;) {
        unsigned long held;
        const unsigned char *bytes = scan_window_bytes(at, SEARCH_STEP, &held);
        unsigned long words = held & ~3UL;
        if (words == 0)
            break;
        unsigned long found = tim_search_find_id(bytes, words);
        at += (dos_offset)found;
        if (found < words)
            at = candidate_at(stream, path, at, &number, &counts);
        if (at >= next_look) {
            look_for_escape();
            next_look = at + ESC_LOOK_BYTES;
        }
    }
    if (raw)
        dos_report_counts(DOS_REPORT_SCAN_RAW, path, -1, scan_window_sector_counts.data,
                          scan_window_sector_counts.passed_over);
    dos_report_counts(DOS_REPORT_SCAN_COUNT, path, -1, counts.found, counts.not_saved);
    cache_fclose(stream);
    return 0;
}
