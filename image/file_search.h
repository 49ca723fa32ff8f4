/* The search of any file for TIM images (--scan): whatever its name, a
 * file is searched at every byte of its data (a raw CD sector's user data
 * in place of the sector, cache/scan_window.h), or with --scan-align=4 at
 * every 4-byte boundary, for images whose whole header holds together
 * (image/tim_search.h). Each image found is read, shown and saved as a
 * pack's images are, from the window that holds it whole, as its own file
 * would be: the same files, byte for byte. The search goes on after the
 * image's end.
 *
 * Names: image/output_names.h (game_0001A800.bmp). Standard error says
 * where each image was, how it was read (a block length that is not the
 * format's, raw sectors), why one that was found gives no file (one the
 * reader refuses, such as a 24-bit image without pixels), why a close
 * candidate was refused (a length that does not agree, a header the file
 * cuts short: counted, not found), and how many a file held. The notes
 * on candidates and lengths stop after SCAN_NOTES_MAX a file; the count
 * at the end says how many more there were. A read error ends the file's
 * search: the images found before it are kept, standard error says why,
 * and the run ends with status 1.
 *
 * With --list nothing is shown or saved: each image found (read as a
 * converter run reads it, so the list holds exactly the images that
 * --scan -c writes) and each candidate refused is a line on standard
 * output, its fields separated by tabs:
 *
 *   image FILE OFFSET DEPTH WIDTH HEIGHT TABLES PIXEL_X PIXEL_Y TABLE_X
 *         TABLE_Y BYTES NOT_EXACT
 *   refused FILE OFFSET WHY DETAIL
 *
 * OFFSET is the image's first byte in the file, in decimal; DEPTH 4, 8,
 * 16 or 24; WIDTH and HEIGHT in pixels; TABLES the colour tables read
 * (one file each; 0 for a 16-bit or 24-bit image, or a 4-bit or 8-bit
 * one without a colour table, which makes one); PIXEL_X, PIXEL_Y,
 * TABLE_X, TABLE_Y the frame-buffer positions of the pixel block and the
 * colour-table block ("-" without one); BYTES the image's length
 * in the searched data; NOT_EXACT "-", or the lengths that are not the
 * format's, as table-padded=L, table-count-0=L, pixel-padded=L,
 * pixel-headless=L, pixel-length=L, joined by commas. WHY is
 * table-length, pixel-length (DETAIL length=L,exact=E), pixel-block
 * (x=X,y=Y,w=W,h=H), cut-short (held=H,needed=N) or not-read (flags=F,
 * or reason=N). A tab, line feed or backslash in FILE is written \t, \n,
 * \\. */
#ifndef GRELVO_IMAGE_FILE_SEARCH_H
#define GRELVO_IMAGE_FILE_SEARCH_H

enum { SCAN_NOTES_MAX = 20 };

/* Searches the file. Gives 0; 1 when a read error ended the search (or
 * the list could not be written), which it has said; -1 when the file
 * cannot be opened. */
int search_file(const char *path);

#endif
