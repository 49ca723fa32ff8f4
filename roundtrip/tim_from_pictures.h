/* TIM images made from pictures (--to-tim, --put-back).

-- Where each field comes from

    field                     from
    depth                     --bpp 4|8; else the origin record's flags;
                              else an indexed picture's palette (16
                              entries or fewer: 4-bit, else 8-bit); else
                              8-bit with --quantise, 16-bit without
    flags                     the record's (reserved bits and all) while
                              its layout is kept (below); else 8, 9, 2
                              or 3 (0 or 1 for an image whose record has
                              no colour tables: they live elsewhere)
    frame-buffer x, y         --org X,Y and --clut X,Y; else the record's;
                              else the pixels at 0,0 and the colour tables
                              in the frame buffer's last rows at x 0
    colour tables             an indexed picture's palette, whole (entries
                              it does not use included; missing entries
                              0x0000); else the picture's colours, if the
                              depth holds them (--quantise reduces them)
    pixels                    an indexed picture's indices; else one entry
                              for each colour (16-bit: the colour itself;
                              24-bit, only from a record: red, green, blue
                              as they are, and the record's bytes at the
                              ends of rows that are no whole pixels)
    block lengths, the table  the record's, with the bytes of its blocks
    fields, the bytes no      that no picture carries, while the pictures
    picture carries           have its depth, size and tables; else the
                              lengths the data needs, entries 16 or 256,
                              count the tables given

Colours become TIM colours as roundtrip/colour_back.h says, by the
PNG file's alpha mode: --alpha, else its record's, else stp.

-- What is checked against the 1024 x 512 frame buffer (16-bit units)

Each block starts inside it (x below 1024, y below 512) and fits in its
size (1024 units a row, 512 rows); a block placed by --org or --clut,
or whose size differs from its record's, must also end inside it, and
a colour table placed by --clut must start at a multiple of 16 units
(the GPU addresses tables in such steps). A block as its record has it
may run past the right or bottom edge, as the frame buffer wraps it:
real files place images so. */
#ifndef GRELVO_ROUNDTRIP_TIM_FROM_PICTURES_H
#define GRELVO_ROUNDTRIP_TIM_FROM_PICTURES_H

#include "roundtrip/colour_back.h"
#include "roundtrip/origin_record.h"
#include "roundtrip/picture.h"

#include <string>
#include <vector>

/* The choices of the command line. */
struct tim_choices {
    int bpp = 0; /* 4 or 8; 0: not given */
    bool org_given = false;
    unsigned org_x = 0, org_y = 0;
    bool clut_given = false;
    unsigned clut_x = 0, clut_y = 0;
    bool quantise = false;
    bool alpha_given = false;
    int alpha = TIM_ALPHA_STP; /* a TIM_ALPHA_ mode */
};

/* A TIM image made, and what the user should hear of it. */
struct tim_made {
    std::vector<unsigned char> bytes;
    int bpp = 0;
    unsigned width = 0, height = 0; /* in pixels */
    unsigned tables = 0;
    std::vector<std::string> notes;
};

/* One TIM image from the pictures of one image: one picture for each of
 * its colour tables, in table order (one for an image without tables),
 * with their origin record, or null when they have none. true, or false
 * with why it cannot be made. */
bool tim_from_pictures(const std::vector<const input_picture *> &pictures,
                       const origin_record *record, const tim_choices &choices,
                       tim_made *made, std::string *why);

#endif
