/* The search of any file for TIM images (--scan): whatever its name, a
 * file is searched at every 4-byte boundary of its data (a raw CD image's
 * user data, cache/scan_window.h) for images whose whole header holds
 * together (image/tim_search.h). Each image found is read, shown and
 * saved as a pack's images are, from the window that holds it whole, as
 * its own file would be: the same files, byte for byte. The search goes
 * on after the image's end.
 *
 * Names: image/output_names.h (game_0001A800.bmp). Standard error says
 * where each image was, why one that was found gives no file (a header
 * whose image the file cuts short), and how many a file held. */
#ifndef GRELVO_IMAGE_FILE_SEARCH_H
#define GRELVO_IMAGE_FILE_SEARCH_H

/* Searches the file. Gives 0, or -1 when it cannot be opened. */
int search_file(const char *path);

#endif
