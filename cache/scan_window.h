/* The data a search of any file reads: the file's bytes as they are,
 * except where raw CD sectors stand, whose user data takes their place,
 * so that an image spread over several sectors is whole. It is read once,
 * in order, into one window of fixed size that moves on with the search:
 * memory does not grow with the file.
 *
 * A raw sector is 2,352 bytes that begin with the sync pattern
 * 00 FF FF FF FF FF FF FF FF FF FF 00. Each is recognised by its own
 * pattern, wherever it stands: at the file's start or after a pregap of
 * zeros, after plain data, among other sectors. Where the file's bytes are
 * plain, a sector starts at a sync pattern whose header holds together:
 * a minute, second and frame in BCD (up to 99:59:74), mode 1 or 2, and
 * for mode 2 the two copies of the subheader equal, for mode 1 the 8
 * bytes between its EDC and ECC zero (where the file holds them). Right
 * after a sector the next one is taken by its sync pattern alone. Each
 * sector then gives:
 *
 *   sync and byte 15   bytes 16-23                     user data
 *   mode 1             (header, then the data)         2,048 bytes at 16
 *   mode 2, Form 1     subheader; byte 18 bit 5 clear  2,048 bytes at 24
 *   mode 2, Form 2     byte 18 bit 5 set               none (passed over)
 *   another mode                                       none (passed over)
 *
 * and bytes that are in no sector (a pregap, audio, plain data before,
 * between or after sectors) are searched as they are. EDC and ECC are not
 * checked. A last sector cut short by the end of the file gives what it
 * holds of its user data.
 *
 * Reads are timed: each takes a few tens of milliseconds at most however
 * slow the file is (a CD drive, a network), growing up to 128 KiB while
 * they are fast, so that a key or a signal is acted on soon after it
 * comes (scan_window_after_read). A read that fails ends the data; the
 * search hears why.
 *
 * Positions are offsets in the searched data; scan_window_file_offset
 * says where one lies in the file. */
#ifndef GRELVO_CACHE_SCAN_WINDOW_H
#define GRELVO_CACHE_SCAN_WINDOW_H

#include "platform/dos.h"

#include <stdio.h>

enum {
    RAW_SECTOR_SIZE = 2352,
    RAW_USER_DATA = 2048
};

/* The most bytes one call can be sure to hold: more than the longest TIM
 * image the search takes (image/tim_search.h). */
#ifdef GRELVO_DOS
enum { SCAN_WINDOW_WANT_MAX = 2048 }; /* the DOS program does no search */
#else
enum { SCAN_WINDOW_WANT_MAX = 3 << 20 };
#endif

/* How the file was read so far: sectors whose user data was searched,
 * sectors passed over (Form 2, another mode), and the bytes in no sector,
 * in how many stretches. */
struct scan_window_sectors {
    unsigned long data;
    unsigned long passed_over;
    dos_offset plain_bytes;
    unsigned long plain_stretches;
};
extern struct scan_window_sectors scan_window_sector_counts;

/* A read that failed: its errno (0 while none has), and the file offset
 * it was to read from. The data ends before it. */
extern int scan_window_read_error;
extern dos_offset scan_window_read_error_offset;

/* Called after each read of the file (null: nothing): the search looks
 * for a key there. */
extern void (*scan_window_after_read)(void);

/* Starts the window on stream, which stands at the file's start and is
 * read from now on only through the window. */
void scan_window_start(FILE *stream);

/* The bytes from position at on, which must be at or after every position
 * asked for since the last image's start (the window forgets what lies
 * before): a pointer to them, with *held the number that follow, at least
 * want (at most SCAN_WINDOW_WANT_MAX) unless the data ends first. The
 * pointer is good until the next call. */
const unsigned char *scan_window_bytes(dos_offset at, unsigned long want, unsigned long *held);

/* The same for the identifier search, which goes through the data in
 * order: at least 4 bytes from at unless the data ends, often fewer than
 * want. Raw sectors' user data is given where it stands in what was read,
 * without a copy, one sector at a time, each with the first 3 bytes of
 * the next one's after it (so that every place with 4 bytes is in some
 * piece). A position asked of scan_window_bytes later is held as ever. */
const unsigned char *scan_window_piece(dos_offset at, unsigned long want, unsigned long *held);

/* Where the byte at position at lies in the file; at must be held. */
dos_offset scan_window_file_offset(dos_offset at);

/* Where the raw sector whose user data holds the byte at position at
 * starts in the file, or -1 when the byte is in no sector; at must be
 * held. *count (when count is not null): the bytes held from at on that
 * lie one after another in the file, in that sector's user data or that
 * stretch of plain bytes. */
dos_offset scan_window_sector_start(dos_offset at, unsigned long *count);

/* The longest read from now on, most, at most the usual longest (tests:
 * many small reads put every boundary inside what is read); 0 for the
 * usual. */
void scan_window_limit_reads(unsigned long most);

/* The window back to its start (tests). */
void scan_window_reset(void);

#endif
