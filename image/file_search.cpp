#include "image/file_search.h"

#include "cache/input_cache.h"
#include "cache/scan_window.h"
#include "driver/prompt.h"
#include "driver/run_state.h"
#include "image/output_names.h"
#include "image/tim_origin.h"
#include "image/tim_reader.h"
#include "image/tim_search.h"

#include <stdio.h>
#include <string.h>

static_assert(!DOS_UNIX_COMMAND_LINE || TIM_SEARCH_IMAGE_MAX <= SCAN_WINDOW_WANT_MAX,
              "the window holds every image the search takes");

/* The search goes through the window this much at a time. */
enum { SEARCH_STEP = 256 << 10 };

/* What one file's search found. */
struct search_counts {
    unsigned long found;       /* images the test took */
    unsigned long not_saved;   /* of them, those the reader did not read */
    unsigned long refused;     /* close candidates refused, cut-short ones among them */
    unsigned long notes;       /* notes said on candidates and lengths */
    unsigned long notes_left;  /* and left unsaid past SCAN_NOTES_MAX */
    int list_error;            /* the errno of a list line that failed */
};

static struct search_counts counts;
static const char *search_path = NULL;
/* The path as the list writes it, and one line of the list. */
static char list_path[2 * DOS_PATH_SIZE];
static char list_text[2 * DOS_PATH_SIZE + 256];

/* A key (ESC) or a signal ends the run after any read of the file. */
static void look_for_escape(void)
{
    int waiting = key_wait;
    key_wait = 0;
    key_prompt();
    key_wait = waiting;
}

static void note(enum dos_report_id id, dos_offset where, unsigned long value,
                 unsigned long second)
{
    if (counts.notes >= SCAN_NOTES_MAX) {
        counts.notes_left++;
        return;
    }
    counts.notes++;
    dos_report_counts(id, search_path, where, value, second);
}

/* -- the list */

static void set_list_path(const char *path)
{
    size_t n = 0;
    for (; *path && n + 2 < sizeof list_path; path++) {
        char c = *path;
        if (c == '\t' || c == '\n' || c == '\\') {
            list_path[n++] = '\\';
            c = c == '\t' ? 't' : c == '\n' ? 'n' : '\\';
        }
        list_path[n++] = c;
    }
    list_path[n] = 0;
}

static void list_line(void)
{
    if (dos_list_line(list_text) != 0 && counts.list_error == 0)
        counts.list_error = dos_last_error();
}

static void list_refused(dos_offset where, const char *why, const char *detail)
{
    if (!scan_list)
        return;
    snprintf(list_text, sizeof list_text, "refused\t%s\t%lld\t%s\t%s\n", list_path,
             (long long)where, why, detail);
    list_line();
}

/* The forms of a block's length that is not the format's: the list's
 * word and the note on standard error for each. */
static const struct inexact_form {
    unsigned bit;
    const char *word;
    enum dos_report_id note;
    int of_table; /* the colour-table block's length, else the pixel block's */
} inexact_forms[] = {
    {TIM_SEARCH_TABLE_PADDED, "table-padded", DOS_REPORT_SCAN_TABLE_PADDED, 1},
    {TIM_SEARCH_TABLE_COUNT_ZERO, "table-count-0", DOS_REPORT_SCAN_TABLE_COUNT_ZERO, 1},
    {TIM_SEARCH_PIXEL_PADDED, "pixel-padded", DOS_REPORT_SCAN_PIXEL_PADDED, 0},
    {TIM_SEARCH_PIXEL_HEADLESS, "pixel-headless", DOS_REPORT_SCAN_PIXEL_HEADLESS, 0},
    {TIM_SEARCH_PIXEL_OTHER, "pixel-length", DOS_REPORT_SCAN_PIXEL_OTHER, 0}};

static const struct tim_search_block *block_of(const struct tim_search_header *head,
                                               const struct inexact_form *form)
{
    return form->of_table ? &head->table : &head->pixel;
}

/* NOT_EXACT: the lengths that are not the format's. */
static void inexact_words(const struct tim_search_header *head, char *words, size_t room)
{
    size_t used = 0;
    words[0] = 0;
    for (const auto &form : inexact_forms) {
        if (!(head->inexact & form.bit))
            continue;
        used += (size_t)snprintf(words + used, room - used, "%s%s=%lu", used ? "," : "",
                                 form.word, block_of(head, &form)->length);
    }
    if (used == 0)
        snprintf(words, room, "-");
}

static void list_image(dos_offset where, const struct tim_search_header *head, unsigned tables)
{
    if (!scan_list)
        return;
    static const int depths[] = {4, 8, 16, 24};
    char table_x[8] = "-", table_y[8] = "-", inexact[160];
    if (head->has_table_block) {
        snprintf(table_x, sizeof table_x, "%u", head->table.x);
        snprintf(table_y, sizeof table_y, "%u", head->table.y);
    }
    inexact_words(head, inexact, sizeof inexact);
    snprintf(list_text, sizeof list_text,
             "image\t%s\t%lld\t%d\t%u\t%u\t%u\t%u\t%u\t%s\t%s\t%lu\t%s\n", list_path,
             (long long)where, depths[head->mode & 3], head->width, head->height, tables,
             head->pixel.x, head->pixel.y, table_x, table_y, head->length, inexact);
    list_line();
}

/* -- candidates */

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

/* The notes on the lengths of an image found that are not the format's,
 * each with the format's length (the tables the length holds, for a
 * colour-table block whose entries and count are 0). */
static void note_lengths(dos_offset where, const struct tim_search_header *head)
{
    for (const auto &form : inexact_forms) {
        if (!(head->inexact & form.bit))
            continue;
        const struct tim_search_block *block = block_of(head, &form);
        unsigned long second = form.bit == TIM_SEARCH_TABLE_COUNT_ZERO
                                   ? head->tables
                                   : tim_search_exact_length(block->w, block->h);
        note(form.note, where, block->length, second);
    }
}

/* Reads the image of length bytes at bytes (position at) as its own file
 * would be read, numbered from number; gives the next number. */
static int read_found_image(FILE *stream, dos_offset at, const unsigned char *bytes,
                            const struct tim_search_header *head, int number)
{
    dos_offset where = scan_window_file_offset(at);
    counts.found++;
    dos_report_counts(DOS_REPORT_SCAN_FOUND, search_path, where,
                      (unsigned long)head->mode | (unsigned long)head->tables << 8,
                      (unsigned long)head->width << 16 | head->height);
    note_lengths(where, head);
    cache_view_open(stream, bytes, (dos_offset)head->length);
    tim_note_offsets_from(where);
    tim_origin_found_at(where, scan_window_sector_start(at, NULL) >= 0);
    output_names_found_image(where, number);
    int next = tim_read_image(stream, number);
    cache_view_close();
    if (next == -1) {
        counts.not_saved++;
        dos_report_counts(DOS_REPORT_SCAN_NOT_READ, search_path, where,
                          (unsigned long)tim_last_refusal.reason, tim_last_refusal.value);
        char detail[32];
        if (tim_last_refusal.reason == DOS_REPORT_TIM_FLAGS)
            snprintf(detail, sizeof detail, "flags=0x%08lX", tim_last_refusal.value);
        else
            snprintf(detail, sizeof detail, "reason=%d", (int)tim_last_refusal.reason);
        list_refused(where, "not-read", detail);
        return number;
    }
    if (tim_last_files == 0) { /* the bound on the input's files: none made */
        counts.not_saved++;
        list_refused(where, "bound", "files=0");
        return next;
    }
    int tables = head->mode <= 1 && head->has_table_block;
    list_image(where, head, tables ? tim_last_files : 0);
    return next;
}

/* A close candidate refused: said (up to the bound) and listed. */
static void refused_candidate(dos_offset at, const struct tim_search_header *head)
{
    dos_offset where = scan_window_file_offset(at);
    char detail[64];
    counts.refused++;
    if (head->refusal == TIM_SEARCH_PIXEL_BLOCK) {
        const struct tim_search_block *b = &head->pixel;
        note(DOS_REPORT_SCAN_REFUSED_PIXEL_BLOCK, where, b->w | (unsigned long)b->h << 16,
             b->x | (unsigned long)b->y << 16);
        snprintf(detail, sizeof detail, "x=%u,y=%u,w=%u,h=%u", b->x, b->y, b->w, b->h);
        list_refused(where, "pixel-block", detail);
        return;
    }
    int table = head->refusal == TIM_SEARCH_TABLE_LENGTH;
    note(table ? DOS_REPORT_SCAN_REFUSED_TABLE_LENGTH : DOS_REPORT_SCAN_REFUSED_PIXEL_LENGTH,
         where, head->refused_length, head->refused_exact);
    snprintf(detail, sizeof detail, "length=%lu,exact=%lu", head->refused_length,
             head->refused_exact);
    list_refused(where, table ? "table-length" : "pixel-length", detail);
}

/* A header the file cuts short: refused, not found. */
static void cut_short_candidate(dos_offset at, unsigned long held, unsigned long needed)
{
    dos_offset where = scan_window_file_offset(at);
    char detail[48];
    counts.refused++;
    note(DOS_REPORT_SCAN_CUT_SHORT, where, held, needed);
    snprintf(detail, sizeof detail, "held=%lu,needed=%lu", held, needed);
    list_refused(where, "cut-short", detail);
}

/* What lies at a place whose four bytes are the identifier: gives the
 * position the search goes on from. */
static dos_offset candidate_at(FILE *stream, dos_offset at, int *number)
{
    struct tim_search_header head;
    const unsigned char *bytes;
    unsigned long held;
    enum tim_search_verdict verdict = test_at(at, &head, &bytes, &held);
    if (verdict == TIM_SEARCH_NONE) {
        if (head.refusal != TIM_SEARCH_NOT_CLOSE)
            refused_candidate(at, &head);
        return at + scan_align;
    }
    if (verdict == TIM_SEARCH_MORE) {
        /* A header the file cuts short may be chance bytes: the search
         * goes on inside it. */
        cut_short_candidate(at, held, head.needed);
        return at + scan_align;
    }
    *number = read_found_image(stream, at, bytes, &head, *number);
    unsigned long step = (unsigned long)scan_align;
    return at + (dos_offset)((head.length + step - 1) / step * step);
}

/* The places of held bytes a step tests, and the first with the
 * identifier among them (places when there is none). */
static unsigned long first_candidate(const unsigned char *bytes, unsigned long held,
                                     unsigned long *places)
{
    if (scan_align == 4) {
        *places = held & ~3UL;
        return *places ? tim_search_find_id(bytes, *places) : 0;
    }
    *places = held >= 4 ? held - 3 : 0;
    return tim_search_find_id_any(bytes, held);
}

/* How the file was read, what it held, and why it ended. */
static void report_end(void)
{
    const struct scan_window_sectors *sectors = &scan_window_sector_counts;
    if (sectors->data + sectors->passed_over > 0) {
        dos_report_counts(DOS_REPORT_SCAN_RAW, search_path, -1, sectors->data,
                          sectors->passed_over);
        if (sectors->plain_bytes > 0)
            dos_report_counts(DOS_REPORT_SCAN_OUTSIDE_SECTORS, search_path, -1,
                              (unsigned long)sectors->plain_bytes, sectors->plain_stretches);
    }
    if (scan_window_read_error) {
        dos_set_error(scan_window_read_error);
        dos_report_counts(DOS_REPORT_SCAN_READ_ERROR, search_path,
                          scan_window_read_error_offset, 0, 0);
    }
    dos_report_counts(DOS_REPORT_SCAN_COUNT, search_path, -1, counts.found, counts.not_saved);
    if (counts.refused > 0)
        dos_report_counts(DOS_REPORT_SCAN_REFUSED_COUNT, search_path, -1, counts.refused,
                          counts.notes_left);
    if (scan_list && dos_list_flush() != 0 && counts.list_error == 0)
        counts.list_error = dos_last_error();
    if (counts.list_error) {
        dos_set_error(counts.list_error);
        dos_report(DOS_REPORT_LIST_NOT_WRITTEN, search_path, -1, 0);
    }
}

int search_file(const char *path)
{
    FILE *stream = cache_fopen(path, "rb");
    if (!stream)
        return -1;
    /* The window's reads go straight into it, no stream buffer between. */
    cache_set_buffer(stream, NULL, 0);
    scan_window_start(stream);
    scan_window_after_read = look_for_escape;
    tim_begin_file(path, 1);
    search_path = path;
    set_list_path(path);
    struct search_counts none = {0, 0, 0, 0, 0, 0};
    counts = none;
    int number = 0;
    dos_offset at = 0;
    for (;;) {
        unsigned long held, places;
        const unsigned char *bytes = scan_window_piece(at, SEARCH_STEP, &held);
        unsigned long found = first_candidate(bytes, held, &places);
        if (places == 0)
            break;
        if (found >= places)
            at += (dos_offset)places;
        else
            at = candidate_at(stream, at + (dos_offset)found, &number);
    }
    scan_window_after_read = NULL;
    report_end();
    cache_fclose(stream);
    return scan_window_read_error || counts.list_error ? 1 : 0;
}
