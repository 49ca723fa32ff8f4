/* What the path splitters of every platform (dos_split_path) share. */
#ifndef GRELVO_PLATFORM_DOS_SPLIT_H
#define GRELVO_PLATFORM_DOS_SPLIT_H

#include <stddef.h>
#include <string.h>

/* One part of a path: length bytes of from into part, a buffer of size
 * bytes, with its terminator. 0, or -1 (part untouched) when they do not
 * fit. */
static inline int dos_split_copy(char *part, size_t size, const char *from,
                                 size_t length)
{
    if (length >= size)
        return -1;
    memcpy(part, from, length);
    part[length] = 0;
    return 0;
}

#endif
