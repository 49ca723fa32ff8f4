/* The data a search of any file reads: the file's bytes as they are, or,
 * for a raw CD image, the user data of its data sectors one after the
 * other, so that an image spread over several sectors is whole. It is
 * read once, in order, into one window of fixed size that moves on with
 * the search: memory does not grow with the file.
 *
 * A raw CD image is a file of 2,352-byte sectors whose first sector (and
 * second, when the file holds one) begins with the sync pattern
 * 00 FF FF FF FF FF FF FF FF FF FF 00 and has mode 1 or 2 in byte 15. Each
 * of its sectors is then taken on its own:
 *
 *   sync and byte 15   bytes 16-23                     user data
 *   mode 1             (header, then the data)         2,048 bytes at 16
 *   mode 2, Form 1     subheader; byte 18 bit 5 clear  2,048 bytes at 24
 *   mode 2, Form 2     byte 18 bit 5 set               none (passed over)
 *   no sync, mode 0    (audio, an empty sector)        none (passed over)
 *
 * EDC and ECC are not checked. A last sector cut short by the end of the
 * file gives what it holds of its user data.
 *
 * Positions are offsets in the searched data (for a raw image: in the
 * user data); scan_window_file_offset says where one lies in the file. */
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

/* The sectors of a raw image read so far: those whose user data was
 * searched, and those passed over (Form 2, no sync, another mode). */
struct scan_window_sectors {
    unsigned long data;
    unsigned long passed_over;
};
extern struct scan_window_sectors scan_window_sector_counts;

/* Starts the window on stream, which stands at the file's start and is
 * read from now on only through the window: 1 when the file is a raw CD
 * image, else 0. */
int scan_window_start(FILE *stream);

/* The bytes from position at on, which must be at or after every position
 * asked for since the last image's start (the window forgets what lies
 * before): a pointer to them, with *held the number that follow, at least
 * want (at most SCAN_WINDOW_WANT_MAX) unless the data ends first. The pointer is good until the next call. */
const unsigned char *scan_window_bytes(dos_offset at, unsigned long want, unsigned long *held);

/* Where the byte at position at lies in the file; at must be held. */
dos_offset scan_window_file_offset(dos_offset at);

/* The window back to its start (tests). */
void scan_window_reset(void);

#endif
