/* The record of where a picture came from, which grelvo writes into every
 * PNG file it makes: one tEXt chunk of the keyword ORIGIN_KEYWORD
 * ("grelvo-origin"), whose text is a line for each field, its name, one
 * space and its value, each line ending in a line feed. Readers that do
 * not know it ignore it, as PNG asks of every ancillary chunk.

    format 1                  this layout
    file game.bin             the name of the file read (no folder); bytes
                              outside printable ASCII, and %, as %XX
    offset 108544             the image's first byte in the file (in raw
                              CD sectors: in the raw file, as a hex editor
                              shows it)
    raw-cd 1                  1 when that byte lies in a raw CD sector's
                              user data (the image read through the user
                              data of the sectors there), else 0
    flags 0x00000009          the header's flags word, reserved bits and all
    table 1                   the colour table this picture shows: 0 and up
    tables 4                  the pictures the image gives (one a table)
    clut-length 2060          the colour-table block, when flags bit 3 is
    clut-x 0                  set: its length (its 12-byte head counted),
    clut-y 480                frame-buffer x and y, entries a table and
    clut-entries 256          table count, as the header holds them
    clut-count 4
    pixel-length 8204         the pixel block: its length, frame-buffer x
    pixel-x 320               and y, width in 16-bit units and height in
    pixel-y 0                 rows
    pixel-width 32
    pixel-height 128
    clut-rest 00ff...         bytes of the colour-table block after the
                              tables the pictures show, in hex (only when
                              there are any)
    row-pad 00ff...           a 24-bit image's bytes at the end of each row
                              when its rows are not a whole number of
                              pixels, one or two a row, in hex (only then)
    pixel-rest 0000           bytes of the pixel block after its pixels
                              that its length counts (padding), in hex
    rest-missing 70000        bytes of the colour-table block too many to
                              carry (only when there are any)
    held 1200                 the bytes of the image the file holds, when
                              the file cuts it short (only then)
    alpha stp                 how the PNG file's alpha (or its absence)
                              stands for colour 0x0000 and bit 15: none,
                              black or stp (see --alpha)

Numbers are decimal, but for the flags (0x and 8 hex digits). A reader
takes the lines in any order and passes over names it does not know, so
later versions may add lines. */
#ifndef GRELVO_ROUNDTRIP_ORIGIN_RECORD_H
#define GRELVO_ROUNDTRIP_ORIGIN_RECORD_H

#include <stdint.h>

#include <string>
#include <vector>

extern const char ORIGIN_KEYWORD[];

struct origin_record {
    std::string file;
    uint64_t offset = 0;
    bool raw_cd = false;
    uint32_t flags = 0;
    unsigned table = 0;
    unsigned tables = 1;
    uint32_t clut_length = 0;
    unsigned clut_x = 0, clut_y = 0, clut_entries = 0, clut_count = 0;
    uint32_t pixel_length = 0;
    unsigned pixel_x = 0, pixel_y = 0, pixel_width = 0, pixel_height = 0;
    std::vector<unsigned char> clut_rest;
    std::vector<unsigned char> row_pad;
    std::vector<unsigned char> pixel_rest;
    uint64_t rest_missing = 0;
    int64_t held = -1;
    std::string alpha; /* empty: not said */

    bool has_clut() const { return (flags & 8) != 0; }
};

/* The chunk's text for the record. */
std::string origin_text(const origin_record &record);

/* The record in text: true, or false with why saying what is wrong
 * (a line without its value, a number out of range, a field missing). */
bool origin_parse(const std::string &text, origin_record *record, std::string *why);

#endif
