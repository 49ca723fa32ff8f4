/* The search's window: WINDOW_SIZE bytes of the searched data, from
 * window_base on. Plain bytes are read straight into it; raw sectors are
 * read into the stage first, where the identifier search goes through
 * their user data as it stands (scan_window_piece), and only the sectors
 * from a candidate on have their user data put in the window. Plain
 * bytes that may begin a sector (a sync pattern whose header is not yet
 * read whole, and the last 23 bytes read) wait in the window, unsettled,
 * until the next read decides; a sector found among them goes back to the
 * stage. When the window is nearly full, what is
 * still wanted moves to its front and reading goes on behind it. The
 * search asks for a few bytes past the last ones it tested, so the move
 * is most often of little; only an image near the end moves whole, once.
 *
 * Where each byte came from is kept as runs: a run starts at a position
 * of the data and a file offset, and goes on until the next run (a
 * sector's user data is one run, which also knows where its sector
 * starts; plain bytes in a row another). */
#include "cache/scan_window.h"

#include <string.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <emmintrin.h>
#define SCAN_WINDOW_SSE2 1
#endif

/* Reads start small and double while they take less than a quarter of
 * READ_MS, up to READ_MAX (a block the processor's cache still holds
 * when the search goes through it); a read that takes longer makes the
 * next one as large as READ_MS allows, down to READ_MIN. */
#ifdef GRELVO_DOS
enum { WINDOW_SIZE = 8192, READ_MAX = 2048, READ_MIN = 512 };
#else
enum { WINDOW_SIZE = 4 << 20, READ_MAX = 128 << 10, READ_MIN = 4096 };
#endif
enum { READ_MS = 40 };
/* The stage holds a read and what was left of the last one's sectors. */
enum {
    STAGE_READ_ROOM = READ_MAX + RAW_SECTOR_SIZE,
    STAGE_SIZE = READ_MAX + 3 * RAW_SECTOR_SIZE
};
/* Runs: a sector's user data at least 2,048 bytes, or plain bytes between
 * passed-over sectors; a crafted file of one plain byte between each two
 * of those fills the table, and the window then holds fewer bytes (and
 * forgets what the search has passed sooner). */
enum { RUNS_MAX = WINDOW_SIZE / 256 };
/* Once the search is this far into the window, what it still wants moves
 * to the front before the next read: the bytes read and searched stay in
 * the first megabyte or so, which the processor's cache holds, rather
 * than going round all of the window. */
enum { KEEP_NEAR_FRONT = 2 * READ_MAX };
/* What a piece the window must take in holds at least: a sector or so. */
enum { TIM_PIECE_MIN = 64 };

static_assert(SCAN_WINDOW_WANT_MAX + 2 * RAW_SECTOR_SIZE + 64 <= WINDOW_SIZE,
              "the window holds the most a call wants, with unsettled bytes");

enum {
    SYNC_SIZE = 12,
    MODE_BYTE = 15,
    SUBMODE_BYTE = 18,
    SUBMODE_FORM2 = 0x20,
    MODE1_DATA = 16,
    MODE2_FORM1_DATA = 24,
    HEAD_SIZE = 24,           /* sync, header and subheader */
    MODE1_ZEROS = 2068,       /* the 8 zero bytes between EDC and ECC */
    UNSETTLED_TAIL = HEAD_SIZE - 1
};

struct run {
    dos_offset data;   /* its first position in the data */
    dos_offset file;   /* and where that byte is in the file */
    dos_offset sector; /* where its sector starts in the file; -1: plain bytes */
};

alignas(64) static unsigned char window[WINDOW_SIZE];
alignas(64) static unsigned char stage[STAGE_SIZE];
static struct run runs[RUNS_MAX];
static unsigned long run_count = 0;

static FILE *source = NULL;
static int source_ended = 0;
static int in_sectors = 0;         /* the last bytes taken were a sector's */
static int plain_stretch_open = 0; /* the last bytes settled were plain */
static dos_offset window_base = 0; /* the position of window[0] */
static unsigned long window_end = 0;  /* bytes held */
static unsigned long settled_end = 0; /* of them, those decided */
static unsigned long stage_begin = 0, stage_end = 0;
static dos_offset stage_file = 0; /* the file offset of stage[stage_begin] */
static dos_offset file_next = 0;  /* the file offset of the next read */
static unsigned long read_size = READ_MIN;
static unsigned long read_limit = 0;
/* Sectors are taken into the window only up to here: the rest of a read's
 * sectors are searched where they are (scan_window_piece). */
static unsigned long wanted_end = WINDOW_SIZE;
/* The file offset of the stage's first sector once it is counted (served
 * where it stands, it may be the file's last): it is counted once. */
static dos_offset counted_sector = -1;
struct scan_window_sectors scan_window_sector_counts = {0, 0, 0, 0};
int scan_window_read_error = 0;
dos_offset scan_window_read_error_offset = 0;
void (*scan_window_after_read)(void) = NULL;

static const unsigned char sync_pattern[SYNC_SIZE] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

/* Every field of one file's reading back to its start. */
static void begin_file(FILE *stream)
{
    source = stream;
    source_ended = in_sectors = plain_stretch_open = 0;
    window_base = 0;
    window_end = settled_end = 0;
    stage_begin = stage_end = 0;
    stage_file = file_next = 0;
    run_count = 0;
    wanted_end = WINDOW_SIZE;
    counted_sector = -1;
    read_size = read_limit ? read_limit : (unsigned long)READ_MIN;
    struct scan_window_sectors none = {0, 0, 0, 0};
    scan_window_sector_counts = none;
    scan_window_read_error = 0;
    scan_window_read_error_offset = 0;
}

void scan_window_limit_reads(unsigned long most)
{
    read_limit = most < (unsigned long)READ_MAX ? most : (unsigned long)READ_MAX;
    read_size = read_limit ? read_limit : (unsigned long)READ_MIN;
}

void scan_window_reset(void)
{
    read_limit = 0;
    begin_file(NULL);
    scan_window_after_read = NULL;
}

void scan_window_start(FILE *stream)
{
    begin_file(stream);
}

/* -- reads */

static void pace_reads(unsigned long asked, unsigned long got, unsigned long took)
{
    unsigned long most = read_limit ? read_limit : (unsigned long)READ_MAX;
    if (took > READ_MS) {
        unsigned long fits = read_size * READ_MS / took;
        read_size = fits < (unsigned long)READ_MIN ? (unsigned long)READ_MIN
                                                   : fits & ~(READ_MIN - 1UL);
    } else if (took * 4 <= READ_MS && got == asked && read_size < most) {
        read_size *= 2;
    }
    if (read_size > most)
        read_size = most;
}

/* Up to asked bytes from the file into to: fewer only at its end or on a
 * read error, which ends the data. */
static unsigned long timed_read(unsigned char *to, unsigned long asked)
{
    unsigned long started = dos_milliseconds();
    unsigned long got = (unsigned long)fread(to, 1, asked, source);
    int error = got < asked && ferror(source) ? dos_last_error() : 0;
    unsigned long took = dos_milliseconds() - started;
    file_next += (dos_offset)got;
    if (got < asked) {
        source_ended = 1;
        if (error) {
            scan_window_read_error = error;
            scan_window_read_error_offset = file_next;
        }
    }
    pace_reads(asked, got, took);
    if (scan_window_after_read)
        scan_window_after_read();
    return got;
}

/* -- runs */

/* A run from position data on, of the file's bytes from file on: a
 * sector's user data (sector: where that sector starts), or plain bytes
 * (sector -1). */
static int add_run(dos_offset data, dos_offset file, dos_offset sector)
{
    if (run_count > 0) {
        struct run *last = &runs[run_count - 1];
        if (sector < 0 && last->sector < 0 && last->file + (data - last->data) == file)
            return 0; /* more of the same plain bytes */
        if (last->data == data) {
            last->file = file;
            last->sector = sector;
            return 0;
        }
    }
    if (run_count == RUNS_MAX)
        return -1;
    runs[run_count].data = data;
    runs[run_count].file = file;
    runs[run_count].sector = sector;
    run_count++;
    return 0;
}

static int runs_full(void)
{
    return run_count >= RUNS_MAX - 1;
}

/* The run that holds position at: the last that starts at or before it. */
static unsigned long run_of(dos_offset at)
{
    unsigned long low = 0, high = run_count;
    while (high - low > 1) {
        unsigned long middle = low + (high - low) / 2;
        if (runs[middle].data <= at)
            low = middle;
        else
            high = middle;
    }
    return low;
}

/* Forgets the runs that start at or after position at. */
static void cut_runs(dos_offset at)
{
    while (run_count > 0 && runs[run_count - 1].data >= at)
        run_count--;
}

dos_offset scan_window_file_offset(dos_offset at)
{
    if (run_count == 0)
        return at;
    const struct run *run = &runs[run_of(at)];
    return run->file + (at - run->data);
}

dos_offset scan_window_sector_start(dos_offset at, unsigned long *count)
{
    dos_offset held_end = window_base + (dos_offset)settled_end;
    if (run_count == 0) {
        if (count)
            *count = at < held_end ? (unsigned long)(held_end - at) : 0;
        return -1;
    }
    unsigned long r = run_of(at);
    dos_offset end = r + 1 < run_count ? runs[r + 1].data : held_end;
    if (count)
        *count = at < end ? (unsigned long)(end - at) : 0;
    return runs[r].sector;
}

/* -- sectors */

static int is_bcd(unsigned char value, unsigned char most)
{
    return (value & 0x0F) <= 9 && value <= most;
}

/* Whether a sector begins at p, where held bytes of the file stand, when
 * plain bytes came before it: 1, 0, or -1 when the bytes that would tell
 * are not read yet (at_end: they never will be: a sector cut short by the
 * end of the file within its head is no sector). */
static int sector_starts(const unsigned char *p, unsigned long held, int at_end)
{
    if (held < SYNC_SIZE)
        return at_end || memcmp(p, sync_pattern, held) != 0 ? 0 : -1;
    if (memcmp(p, sync_pattern, SYNC_SIZE) != 0)
        return 0;
    if (held < HEAD_SIZE)
        return at_end ? 0 : -1;
    if (!is_bcd(p[12], 0x99) || !is_bcd(p[13], 0x59) || !is_bcd(p[14], 0x74))
        return 0;
    if (p[MODE_BYTE] == 2)
        return memcmp(p + 16, p + 20, 4) == 0;
    if (p[MODE_BYTE] != 1)
        return 0;
    if (held < MODE1_ZEROS + 8)
        return at_end ? 1 : -1;
    static const unsigned char zeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    return memcmp(p + MODE1_ZEROS, zeros, 8) == 0;
}

/* Where the user data of a sector with its sync pattern starts, or 0 when
 * it has none to search. */
static unsigned user_data_offset(const unsigned char *sector, unsigned long held)
{
    if (sector[MODE_BYTE] == 1)
        return MODE1_DATA;
    if (sector[MODE_BYTE] == 2 && held > SUBMODE_BYTE && !(sector[SUBMODE_BYTE] & SUBMODE_FORM2))
        return MODE2_FORM1_DATA;
    return 0;
}

/* A sector of the stage, one that follows another, so its sync pattern is
 * enough. */
struct staged_sector {
    unsigned long held;       /* its bytes: 2,352, or fewer in the last one, cut short */
    unsigned data;            /* where its user data starts */
    unsigned long data_bytes; /* the user data to search: 0 for none (Form 2, another mode) */
};

/* The sector at stage offset from: 1, and *found, once the stage holds it
 * whole (or the end of the file cuts it short); 0 while its bytes are not
 * all read (or there are none); -1 where no sector starts (no sync
 * pattern). */
static int staged_sector(unsigned long from, struct staged_sector *found)
{
    unsigned long avail = stage_end - from;
    if (avail == 0 || (avail < (unsigned long)RAW_SECTOR_SIZE && !source_ended))
        return 0;
    const unsigned char *sector = stage + from;
    unsigned long held = avail < (unsigned long)RAW_SECTOR_SIZE ? avail : (unsigned long)RAW_SECTOR_SIZE;
    if (held <= MODE_BYTE || memcmp(sector, sync_pattern, SYNC_SIZE) != 0)
        return -1;
    unsigned data = user_data_offset(sector, held);
    unsigned long bytes = data != 0 && held > data ? held - data : 0;
    found->held = held;
    found->data = data;
    found->data_bytes = bytes < (unsigned long)RAW_USER_DATA ? bytes : (unsigned long)RAW_USER_DATA;
    return 1;
}

/* The first place in [from, end) of the window where a sector begins
 * (*found 1), or where it cannot be told yet (*found -1), else the
 * place up to which the bytes are plain (*found 0). A sync pattern's ten
 * FF bytes hold a whole 32-bit word of FF at any four-byte grid, so only
 * the places near such a word are looked at. */
static unsigned long check_places(unsigned long from, unsigned long to, unsigned long end,
                                  int at_end, int *found)
{
    for (unsigned long s = from; s < to; s++) {
        if (window[s] != 0)
            continue;
        int verdict = sector_starts(window + s, end - s, at_end);
        if (verdict != 0) {
            *found = verdict;
            return s;
        }
    }
    *found = 0;
    return to;
}

static unsigned long find_sector(unsigned long from, unsigned long end, int at_end, int *found)
{
    unsigned long limit = at_end ? end : end > from + UNSETTLED_TAIL ? end - UNSETTLED_TAIL : from;
#ifdef SCAN_WINDOW_SSE2
    unsigned long o = from;
    const __m128i ones = _mm_set1_epi32(-1);
    for (; o + 16 <= end && o < limit; o += 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(window + o));
        int words = _mm_movemask_epi8(_mm_cmpeq_epi32(v, ones));
        if (words == 0 || words == 0xFFFF)
            continue;
        unsigned long first = o >= from + 10 ? o - 10 : from;
        unsigned long last = o + 16 < limit ? o + 16 : limit;
        unsigned long s = check_places(first, last, end, at_end, found);
        if (*found != 0)
            return s;
    }
    unsigned long first = o >= from + 10 ? o - 10 : from;
#else
    unsigned long first = from;
#endif
    unsigned long s = check_places(first < limit ? first : limit, limit, end, at_end, found);
    return *found != 0 ? s : limit;
}

/* -- taking bytes into the window */

/* The stage's first sector, one with user data, is counted. */
static void count_data_sector(void)
{
    if (stage_file != counted_sector)
        scan_window_sector_counts.data++;
    counted_sector = stage_file;
}

/* The stage's first sector: 1 with *found, or 0 when there is none to
 * take yet; where no sector starts, the sectors have ended. */
static int first_staged_sector(struct staged_sector *found)
{
    int staged = staged_sector(stage_begin, found);
    if (staged < 0)
        in_sectors = 0;
    return staged > 0;
}

/* The stage's first sector is done with: it is counted as passed over
 * when it has no user data to search (one that has is counted as it is
 * taken), and the stage goes on after it. */
static void pass_staged_sector(const struct staged_sector *sector)
{
    if (sector->data_bytes == 0)
        scan_window_sector_counts.passed_over++;
    plain_stretch_open = 0;
    stage_begin += sector->held;
    stage_file += (dos_offset)sector->held;
}

static void settle_plain_up_to(unsigned long end)
{
    if (end <= settled_end)
        return;
    if (!plain_stretch_open)
        scan_window_sector_counts.plain_stretches++;
    plain_stretch_open = 1;
    scan_window_sector_counts.plain_bytes += (dos_offset)(end - settled_end);
    settled_end = end;
}

/* Puts count bytes of the file at file offset file in front of the
 * stage's bytes. */
static void stage_prepend(const unsigned char *bytes, unsigned long count, dos_offset file)
{
    unsigned long kept = stage_end - stage_begin;
    memmove(stage + count, stage + stage_begin, kept);
    memcpy(stage, bytes, count);
    stage_begin = 0;
    stage_end = count + kept;
    stage_file = file;
}

/* Decides the unsettled plain bytes: those before a sector stay, the
 * sector and all after it go back to the stage. */
static void settle_plain(int at_end)
{
    int found;
    unsigned long s = find_sector(settled_end, window_end, at_end, &found);
    if (found == 1) {
        settle_plain_up_to(s);
        stage_prepend(window + s, window_end - s, scan_window_file_offset(window_base + (dos_offset)s));
        cut_runs(window_base + (dos_offset)s);
        window_end = s;
        in_sectors = 1;
        return;
    }
    settle_plain_up_to(s);
}

/* Sectors from the stage, while it holds whole ones (or the last, cut
 * short) and the window has room; the first place without a sync
 * pattern ends them. */
static void take_sectors(void)
{
    struct staged_sector sector;
    while (window_end < wanted_end && first_staged_sector(&sector)) {
        unsigned long bytes = sector.data_bytes;
        if (bytes > 0) {
            if (WINDOW_SIZE - window_end < bytes || runs_full())
                return;
            add_run(window_base + (dos_offset)window_end, stage_file + sector.data, stage_file);
            memcpy(window + window_end, stage + stage_begin + sector.data, bytes);
            window_end += bytes;
            settled_end = window_end;
            count_data_sector();
        }
        pass_staged_sector(&sector);
    }
}

/* Plain bytes from the stage, as far as the window has room. */
static void take_plain_from_stage(void)
{
    unsigned long room = WINDOW_SIZE - window_end;
    unsigned long bytes = stage_end - stage_begin < room ? stage_end - stage_begin : room;
    if (bytes == 0 || runs_full())
        return;
    add_run(window_base + (dos_offset)window_end, stage_file, -1);
    memcpy(window + window_end, stage + stage_begin, bytes);
    window_end += bytes;
    stage_begin += bytes;
    stage_file += (dos_offset)bytes;
    settle_plain(source_ended && stage_end == stage_begin);
}

static void take_stage(void)
{
    while (stage_end > stage_begin) {
        unsigned long before = stage_begin;
        int was_in_sectors = in_sectors;
        if (in_sectors)
            take_sectors();
        else
            take_plain_from_stage();
        if (stage_begin == before && in_sectors == was_in_sectors)
            return;
    }
}

static void read_plain(void)
{
    unsigned long room = WINDOW_SIZE - window_end;
    unsigned long asked = room < read_size ? room : read_size;
    if (asked == 0 || runs_full())
        return;
    add_run(window_base + (dos_offset)window_end, file_next, -1);
    window_end += timed_read(window + window_end, asked);
    settle_plain(source_ended);
}

static void read_into_stage(void)
{
    unsigned long kept = stage_end - stage_begin;
    if (kept == 0)
        stage_file = file_next;
    memmove(stage, stage + stage_begin, kept);
    stage_begin = 0;
    stage_end = kept;
    if (kept >= (unsigned long)STAGE_READ_ROOM)
        return;
    unsigned long room = STAGE_READ_ROOM - kept;
    unsigned long asked = room < read_size ? room : read_size;
    stage_end += timed_read(stage + stage_end, asked);
}

static int data_ended(void)
{
    return !source || (source_ended && stage_end == stage_begin && settled_end == window_end);
}

static void fill_window(void)
{
    if (stage_end > stage_begin) {
        unsigned long before = window_end, begin = stage_begin;
        take_stage();
        if (window_end != before || stage_begin != begin)
            return;
    }
    if (source_ended) {
        if (stage_end == stage_begin)
            settle_plain(1);
        return;
    }
    if (!in_sectors && stage_end == stage_begin) {
        read_plain();
        return;
    }
    read_into_stage();
    take_stage();
}

/* Forgets the window's bytes before offset (on a 64-byte boundary): the
 * rest moves to the front. Gives the new offset. */
static unsigned long move_to_front(unsigned long offset)
{
    unsigned long keep = (offset < settled_end ? offset : settled_end) & ~63UL;
    if (keep == 0)
        return offset;
    memmove(window, window + keep, window_end - keep);
    window_base += (dos_offset)keep;
    window_end -= keep;
    settled_end -= keep;
    if (run_count > 0) {
        unsigned long first = run_of(window_base);
        memmove(runs, runs + first, (run_count - first) * sizeof runs[0]);
        run_count -= first;
    }
    return offset - keep;
}

/* -- sectors searched where they are */

/* While sectors are read, the window holds nothing the search still
 * wants once it asks for a place past the window's end: the window is
 * emptied, and the sectors whose user data lies wholly before at are
 * passed (the search went through them in the stage). */
static void skip_passed_sectors(dos_offset at)
{
    if (!in_sectors || at < window_base + (dos_offset)window_end)
        return;
    window_base += (dos_offset)window_end;
    window_end = settled_end = 0;
    run_count = 0;
    struct staged_sector sector;
    while (first_staged_sector(&sector)) {
        if (sector.data_bytes > 0) {
            if (at < window_base + (dos_offset)sector.data_bytes)
                return;
            window_base += (dos_offset)sector.data_bytes;
            count_data_sector();
        }
        pass_staged_sector(&sector);
    }
}

/* The first (up to) 3 bytes of user data of the sectors from stage offset
 * from on, written to to, so that the places in the last 3 bytes before
 * them are tested whole: how many (0 at the end of the file), or -1 when
 * the stage does not yet hold them, or plain bytes follow (whose first
 * bytes only their settling decides). */
static long stitch_next_data(unsigned long from, unsigned char *to)
{
    for (;;) {
        if (from == stage_end)
            return source_ended ? 0 : -1;
        struct staged_sector sector;
        if (staged_sector(from, &sector) <= 0)
            return -1;
        if (sector.data_bytes == 0) {
            from += sector.held;
            continue;
        }
        unsigned long count = sector.data_bytes < 3 ? sector.data_bytes : 3;
        memcpy(to, stage + from + sector.data, count);
        return (long)count;
    }
}

/* The user data of the stage's first sector from position at, where it
 * stands, with the next sector's first bytes put in its EDC's place:
 * null when it cannot be served so. */
static const unsigned char *sector_in_place(dos_offset at, unsigned long *held)
{
    struct staged_sector sector;
    if (staged_sector(stage_begin, &sector) <= 0 || sector.data_bytes == 0)
        return NULL;
    unsigned long bytes = sector.data_bytes;
    unsigned long into = (unsigned long)(at - window_base);
    if (into >= bytes)
        return NULL;
    unsigned char *data = stage + stage_begin + sector.data;
    long stitched = sector.held == RAW_SECTOR_SIZE
                        ? stitch_next_data(stage_begin + sector.held, data + bytes)
                        : 0;
    if (stitched < 0)
        return NULL;
    count_data_sector();
    *held = bytes - into + (unsigned long)stitched;
    return data + into;
}

static const unsigned char *window_bytes(dos_offset at, unsigned long want, int piece,
                                         unsigned long *held);

const unsigned char *scan_window_piece(dos_offset at, unsigned long want, unsigned long *held)
{
    if (!in_sectors)
        return window_bytes(at, want, 1, held);
    skip_passed_sectors(at);
    if (in_sectors && at >= window_base + (dos_offset)window_end) {
        const unsigned char *piece = sector_in_place(at, held);
        if (piece)
            return piece;
    } else if (in_sectors && at >= window_base && WINDOW_SIZE - window_end >= 3) {
        /* The window's last bytes, then the stage's sectors. */
        long stitched = stitch_next_data(stage_begin, window + window_end);
        if (stitched >= 0) {
            unsigned long offset = (unsigned long)(at - window_base);
            *held = window_end - offset + (unsigned long)stitched;
            return window + offset;
        }
    }
    return window_bytes(at, TIM_PIECE_MIN, 1, held);
}

const unsigned char *scan_window_bytes(dos_offset at, unsigned long want, unsigned long *held)
{
    return window_bytes(at, want, 0, held);
}

/* The window's bytes from at, as scan_window_bytes gives them; for a
 * piece, sectors are taken into the window only as far as a piece needs
 * (the rest are searched where they stand). */
static const unsigned char *window_bytes(dos_offset at, unsigned long want, int piece,
                                         unsigned long *held)
{
    if (want > SCAN_WINDOW_WANT_MAX)
        want = SCAN_WINDOW_WANT_MAX;
    skip_passed_sectors(at);
    unsigned long offset = at > window_base ? (unsigned long)(at - window_base) : 0;
    for (;;) {
        unsigned long have = settled_end > offset ? settled_end - offset : 0;
        if (have >= want || data_ended() || (piece && in_sectors && have >= TIM_PIECE_MIN)) {
            *held = have;
            return window + (have ? offset : settled_end);
        }
        if (offset >= KEEP_NEAR_FRONT || runs_full() ||
            WINDOW_SIZE - window_end < want - have + RAW_SECTOR_SIZE)
            offset = move_to_front(offset);
        unsigned long settled = settled_end, end = window_end, begin = stage_begin,
                      stage_held = stage_end;
        int ended = source_ended, sectors = in_sectors;
        wanted_end = offset + (piece ? (unsigned long)TIM_PIECE_MIN : want);
        fill_window();
        wanted_end = WINDOW_SIZE;
        if (settled == settled_end && end == window_end && begin == stage_begin &&
            stage_held == stage_end && ended == source_ended && sectors == in_sectors) {
            *held = have; /* no room for more (a crafted file's runs): what there is */
            return window + (have ? offset : settled_end);
        }
    }
}
