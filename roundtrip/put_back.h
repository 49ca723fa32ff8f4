/* TIM images put back into the file they came from (--put-back): a copy
 * of the file with each image's bytes in place of the image its origin
 * record names, and nothing else changed.

-- Where the bytes go

The file is read as the search of any file reads it (cache/scan_window.h):
as it is, or, for a raw CD image, through the user data of its Mode 1 and
Mode 2 Form 1 sectors one after another, so the bytes of an image spread
over sectors go where the search found them. A record's offset is the
image's first byte in the file (in the raw file, for a raw CD image).

-- What must agree

The file must hold, at the offset, a TIM image of the same depth, size in
pixels and number of colour tables as the new one, taking as many bytes
(its header to the end of its pixel data, and the pixel block's padding
its length counts, up to 4 bytes); the record must say the file is a raw
CD image exactly when it is one. Otherwise nothing is written, and the
reason says what differs.

-- Raw CD images

Each sector whose user data changes has its EDC and ECC computed again
(roundtrip/cd_sector.h); a sector whose bytes stay as they were is left
as it was, so an unedited picture gives back the file byte for byte. */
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
    /* Filled in: the sectors sealed again (raw CD images), and whether any
     * byte changed. */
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
