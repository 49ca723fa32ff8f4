/* The bound on what one input file makes: the files of its images add up
 * to at most OUTPUT_BOUND_TIMES times its size, or OUTPUT_BOUND_MIN_MIB
 * MiB where that is more (platform/dos.h), counted as BMP files (a PNG
 * file is smaller). An image whose file would pass it is not read, nor is
 * anything of the input after it; the reader says so once (tim_reader.h).
 * Only colour tables repeat an image's pixels, so no real file comes
 * near it: a crafted 3 MB file claiming 65,535 tables of a 1 MiB image
 * makes 64 MiB instead of 68 GB, while 1,200 tables of a small image
 * still make 1,200 files. The DOS program has no bound. */
#ifndef GRELVO_IMAGE_OUTPUT_BOUND_H
#define GRELVO_IMAGE_OUTPUT_BOUND_H

#include "platform/dos.h"


#ifdef GRELVO_DOS
static inline void output_bound_begin(const char *path)
{
    (void)path;
}
static inline int output_bound_take(dos_uoffset bytes)
{
    (void)bytes;
    return 1;
}
static inline dos_uoffset output_bound_bytes(void)
{
    return 0;
}
#else
/* Before each input file (path): nothing of it made yet. */
void output_bound_begin(const char *path);
/* 1 when a file of bytes may still be made of the input (it is counted);
 * -1 when it may not, the first time for the input (to be said), and 0
 * for every file after that. */
int output_bound_take(dos_uoffset bytes);
/* The input's bound in bytes, once output_bound_take has refused. */
dos_uoffset output_bound_bytes(void);
#endif

#endif
