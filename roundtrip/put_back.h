/* TIM images put back into the file they came from (--put-back): a copy
 * of the file with each image's bytes in place of the image its origin
 * record names, and nothing else changed.

-- Where the bytes go

The file is read as the search of any file reads it (cache/scan_window.h):
its bytes as they are, except where raw CD sectors stand, whose Mode 1 and
Mode 2 Form 1 user data takes their place, so the bytes of an image spread
over sectors go where the search found them. A record's offset is the
image's first byte in the file (in the raw file, for an image in raw
sectors).

-- What must agree

The file must hold, at the offset, a TIM image of the same depth, size in
pixels and number of colour tables as the new one, taking as many bytes
(its header to the end of its pixel data, and the pixel block's padding
its length counts, up to 4 bytes); the record must say the image's first
byte lies in a raw sector's user data exactly when the file's byte there
does. Otherwise nothing is written, and the reason says what differs.

-- Raw CD sectors

Each sector whose user data changes has its EDC and ECC computed again
(roundtrip/cd_sector.h); a sector whose bytes stay as they were is left
as it was, so an unedited picture gives back the file byte for byte. An
image's bytes in plain bytes of the file (before, between or after
sectors) are written as they are. */
#ifndef GRELVO_ROUNDTRIP_PUT_BACK_H
#define GRELVO_ROUNDTRIP_PUT_BACK_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

/* One image to put back: its bytes, where it goes, and what it is called
 * in the reasons (its first picture's name). */
struct put_back_image {
    std::string name;
    std::vector<unsigned char> bytes;
    uint64_t offset = 0;
    bool raw_cd = false;
    /* Filled in: the sectors sealed again (those of raw CD sectors it
     * lies in), and whether any byte changed. */
    unsigned long sealed = 0;
    bool changed = false;
};

/* Writes to out a copy of the file path with images put back. true, or
 * false with why (nothing was written then, or what was is to be
 * discarded). images are sorted by offset. The copy stops, with why
 * "interrupted", once stop (when not null) says 1: it is asked after each
 * megabyte. */
bool put_back(const char *path, std::vector<put_back_image> *images, FILE *out,
              int (*stop)(void), std::string *why);

#endif
