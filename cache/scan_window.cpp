/* The search's window: WINDOW_SIZE bytes of the searched data, from
 * window_base on. Reads go into it in order; when it is nearly full, what
 * is still wanted moves to its front (at a user-data boundary, so that a
 * raw image's pieces keep their places) and reading goes on behind it.
 * The search asks for a few bytes past the last ones it tested, so the
 * move is most often of less than a sector; only an image near the end
 * moves whole, once. */
#include "cache/scan_window.h"

#include <string.h>

/* The host reads 256 KiB at a time, a block the processor's cache still
 * holds when the search goes through it; a raw image 112 sectors at a
 * time (263,424 bytes, 229,376 of user data). */
#ifdef GRELVO_DOS
enum { WINDOW_SIZE = 8192, READ_SIZE = 2048, RAW_READ_SECTORS = 1 };
#else
enum { WINDOW_SIZE = 4 << 20, READ_SIZE = 256 << 10, RAW_READ_SECTORS = 112 };
#endif
enum { PIECES = WINDOW_SIZE / RAW_USER_DATA };
/* Once the search is this far into the window, what it still wants moves
 * to the front before the next read: the bytes read and searched stay in
 * the first megabyte or so, which the processor's cache holds, rather
 * than going round all of the window. */
enum { KEEP_NEAR_FRONT = 2 * READ_SIZE };

static_assert(SCAN_WINDOW_WANT_MAX + 2 * RAW_USER_DATA <= WINDOW_SIZE,
              "the window holds the most a call wants, from inside a piece");

alignas(64) static unsigned char window[WINDOW_SIZE];
alignas(64) static unsigned char raw_block[RAW_READ_SECTORS * RAW_SECTOR_SIZE];
/* Raw images: where in the file each 2,048-byte piece of the window lies. */
static dos_offset piece_file_offset[PIECES];

static FILE *source = NULL;
static int source_raw = 0;
static int source_ended = 0;
static dos_offset window_base = 0;     /* the position of window[0] */
static unsigned long window_end = 0;   /* bytes held */
static dos_offset raw_read_offset = 0; /* the file offset of the next raw read */
struct scan_window_sectors scan_window_sector_counts = {0, 0};

static const unsigned char sync_pattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

enum {
    SYNC_SIZE = 12,
    MODE_BYTE = 15,
    SUBMODE_BYTE = 18,
    SUBMODE_FORM2 = 0x20,
    MODE1_DATA = 16,
    MODE2_FORM1_DATA = 24
};

void scan_window_reset(void)
{
    source = NULL;
    source_raw = source_ended = 0;
    window_base = 0;
    window_end = 0;
    raw_read_offset = 0;
    scan_window_sector_counts.data = scan_window_sector_counts.passed_over = 0;
}

static int has_sync(const unsigned char *sector, unsigned long held)
{
    return held > MODE_BYTE && memcmp(sector, sync_pattern, SYNC_SIZE) == 0;
}

/* Where a sector's user data starts, or 0 when it has none to search. */
static unsigned user_data_offset(const unsigned char *sector, unsigned long held)
{
    if (!has_sync(sector, held))
        return 0;
    if (sector[MODE_BYTE] == 1)
        return MODE1_DATA;
    if (sector[MODE_BYTE] == 2 && held > SUBMODE_BYTE && !(sector[SUBMODE_BYTE] & SUBMODE_FORM2))
        return MODE2_FORM1_DATA;
    return 0;
}

/* The first sector, and the second when there is one, carry the sync
 * pattern and mode 1 or 2. */
static int looks_raw(unsigned long got)
{
    for (unsigned long s = 0; s < 2 && s * RAW_SECTOR_SIZE < got; s++) {
        const unsigned char *sector = raw_block + s * RAW_SECTOR_SIZE;
        unsigned long held = got - s * RAW_SECTOR_SIZE;
        if (!has_sync(sector, held) || (sector[MODE_BYTE] != 1 && sector[MODE_BYTE] != 2))
            return 0;
    }
    return got > 0;
}

/* The user data of the got bytes of sectors in raw_block, to the window's
 * end. */
static void take_raw_sectors(unsigned long got)
{
    for (unsigned long s = 0; s * RAW_SECTOR_SIZE < got; s++) {
        const unsigned char *sector = raw_block + s * RAW_SECTOR_SIZE;
        unsigned long held = got - s * RAW_SECTOR_SIZE;
        if (held > RAW_SECTOR_SIZE)
            held = RAW_SECTOR_SIZE;
        unsigned data = user_data_offset(sector, held);
        if (data == 0 || held <= data) {
            scan_window_sector_counts.passed_over++;
            continue;
        }
        unsigned long bytes = held - data < (unsigned long)RAW_USER_DATA ? held - data
                                                                : (unsigned long)RAW_USER_DATA;
        memcpy(window + window_end, sector + data, bytes);
        piece_file_offset[window_end / RAW_USER_DATA] =
            raw_read_offset + (dos_offset)(s * RAW_SECTOR_SIZE + data);
        window_end += bytes;
        scan_window_sector_counts.data++;
    }
    raw_read_offset += (dos_offset)got;
}

int scan_window_start(FILE *stream)
{
    scan_window_reset();
    source = stream;
    unsigned long got = (unsigned long)fread(raw_block, 1, sizeof raw_block, stream);
    source_ended = got < sizeof raw_block;
    source_raw = looks_raw(got);
    if (source_raw) {
        take_raw_sectors(got);
    } else {
        memcpy(window, raw_block, got);
        window_end = got;
    }
    return source_raw;
}

/* Reads on into the free room behind window_end. */
static void fill_window(void)
{
    unsigned long room = WINDOW_SIZE - window_end;
    if (source_raw) {
        unsigned long sectors = room / RAW_USER_DATA;
        if (sectors > RAW_READ_SECTORS)
            sectors = RAW_READ_SECTORS;
        unsigned long asked = sectors * RAW_SECTOR_SIZE;
        unsigned long got = (unsigned long)fread(raw_block, 1, asked, source);
        take_raw_sectors(got);
        source_ended = got < asked;
        return;
    }
    unsigned long asked = room < (unsigned long)READ_SIZE ? room : (unsigned long)READ_SIZE;
    unsigned long got = (unsigned long)fread(window + window_end, 1, asked, source);
    window_end += got;
    source_ended = got < asked;
}

/* Forgets the window's bytes before the piece that holds offset: the rest
 * moves to the front. Gives the new offset. */
static unsigned long move_to_front(unsigned long offset)
{
    unsigned long keep = (offset < window_end ? offset : window_end) & ~(RAW_USER_DATA - 1UL);
    if (keep == 0)
        return offset;
    memmove(window, window + keep, window_end - keep);
    unsigned long pieces = (window_end - keep + RAW_USER_DATA - 1) / RAW_USER_DATA;
    memmove(piece_file_offset, piece_file_offset + keep / RAW_USER_DATA,
            pieces * sizeof piece_file_offset[0]);
    window_base += (dos_offset)keep;
    window_end -= keep;
    return offset - keep;
}

const unsigned char *scan_window_bytes(dos_offset at, unsigned long want, unsigned long *held)
{
    if (want > SCAN_WINDOW_WANT_MAX)
        want = SCAN_WINDOW_WANT_MAX;
    unsigned long offset = at > window_base ? (unsigned long)(at - window_base) : 0;
    for (;;) {
        unsigned long have = window_end > offset ? window_end - offset : 0;
        if (have >= want || source_ended || !source) {
            *held = have;
            return window + (have ? offset : window_end);
        }
        if (offset >= KEEP_NEAR_FRONT || WINDOW_SIZE - window_end < want - have)
            offset = move_to_front(offset);
        fill_window();
    }
}

dos_offset scan_window_file_offset(dos_offset at)
{
    if (!source_raw)
        return at;
    unsigned long offset = (unsigned long)(at - window_base);
    return piece_file_offset[offset / RAW_USER_DATA] + (dos_offset)(offset % RAW_USER_DATA);
}
