/* Where a name may be cut (dos_name_cut): the two encodings of the
 * platforms' names, here so that every build can test both. Each gives
 * the longest prefix of name, at most most bytes, that ends between two
 * characters. */
#ifndef GRELVO_PLATFORM_DOS_NAME_CUT_H
#define GRELVO_PLATFORM_DOS_NAME_CUT_H

#include <string.h>

/* UTF-8: a cut never lands before a continuation byte (10xxxxxx). */
static inline unsigned utf8_name_cut(const char *name, unsigned most)
{
    size_t length = strlen(name);
    size_t cut = length < most ? length : most;
    while (cut > 0 && cut < length && ((unsigned char)name[cut] & 0xC0) == 0x80)
        cut--;
    return (unsigned)cut;
}

/* Shift-JIS: a lead byte (81h-9Fh, E0h-FCh) and the byte after it are one
 * character. */
static inline unsigned sjis_name_cut(const char *name, unsigned most)
{
    unsigned at = 0;
    while (name[at]) {
        unsigned char c = (unsigned char)name[at];
        int lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        unsigned step = lead && name[at + 1] ? 2 : 1;
        if (at + step > most)
            break;
        at += step;
    }
    return at;
}

#endif
