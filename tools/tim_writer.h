/* A small writer of PlayStation TIM images and face.pac packs, for test
 * fixtures, the sample input and the benchmarks. Host-only.
 *
 * A TIM image, as written here (all fields little-endian):
 *
 *   0  32  identifier 0x00000010
 *   4  32  flags: bits 0-2 the depth (0 4-bit, 1 8-bit, 2 16-bit, 3 24-bit),
 *          bit 3 set when colour tables follow
 *   -- only when bit 3 is set: the colour-table block --
 *   8  32  block length: 12 + 2 x entries x tables
 *  12  16  frame-buffer x      14  16  frame-buffer y
 *  16  16  entries per table   18  16  number of tables
 *  20      the tables, one after the other, 2 bytes an entry
 *   -- the pixel block --
 *   +0 32  block length: 12 + 2 x W x H
 *   +4 16  frame-buffer x      +6 16  frame-buffer y
 *   +8 16  W, the width in 16-bit units: 4 pixels (4-bit), 2 pixels (8-bit),
 *          1 pixel (16-bit)
 *  +10 16  H, the height in rows
 *  +12     2 x W x H bytes of pixels, rows from the top
 *
 * Typical use:
 *
 *   tim_spec spec = tim_spec_for(TIM_8BIT, 3, 4);   // 6 x 4 pixels
 *   spec.clut_count = 3;
 *   spec.seed = 7;
 *   std::vector<unsigned char> tim = tim_build(spec);
 *   tim_write_file("x.tim", tim);
 *
 * Colour tables and pixels that are left empty are made from the seed,
 * the same bytes for the same seed on every machine. The raw_* fields write
 * a header field with another value than the data has, for malformed files;
 * -1 leaves the field as the data makes it.
 */
#ifndef GRELVO_TOOLS_TIM_WRITER_H
#define GRELVO_TOOLS_TIM_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

enum tim_flags {
    TIM_16BIT = 2,
    TIM_4BIT = 8,
    TIM_8BIT = 9,
};

enum { TIM_SECTOR = 2048 };

struct tim_spec {
    uint32_t flags = TIM_8BIT;   /* the whole 32-bit flags word */
    int width = 1;               /* W, in 16-bit units (see above) */
    int height = 1;              /* rows */
    int clut_count = 1;          /* tables written; used when bit 3 is set */
    int clut_entries = -1;       /* entries a table; -1: 16 for 4-bit, else 256 */
    uint32_t seed = 1;           /* for generated tables and pixels */
    /* Entries of all tables, table 0 first; empty: made from the seed.
     * Must hold clut_count x entries values otherwise. */
    std::vector<uint16_t> clut;
    /* The pixel bytes as stored (2 x W x H); empty: made from the seed. */
    std::vector<unsigned char> pixels;

    /* Raw header fields for malformed files; -1 keeps the true value. */
    int64_t raw_id = -1;             /* the 32-bit identifier */
    int64_t raw_clut_length = -1;    /* colour-table block length, offset 8 */
    int raw_clut_entries = -1;       /* entries-per-table field, offset 16 */
    int raw_clut_count = -1;         /* table-count field, offset 18 */
    int raw_pixel_width = -1;        /* W field of the pixel block */
    int raw_pixel_height = -1;       /* H field of the pixel block */
    int64_t raw_pixel_length = -1;   /* pixel block length */
    int64_t truncate_at = -1;        /* keep only this many bytes */
};

/* A description of an image of the given flags and W x H, other fields
 * at their defaults. */
tim_spec tim_spec_for(uint32_t flags, int width, int height);

/* The image's bytes. */
std::vector<unsigned char> tim_build(const tim_spec &spec);

/* Width of a row in pixels for the flags' depth: 4 W, 2 W or W. */
int tim_pixel_width(uint32_t flags, int width);

/* A TIM colour from 5-bit channels (0-31); bit 15 from stp. */
uint16_t tim_colour(int red, int green, int blue, int stp = 0);

/* 4-bit pixel bytes from one index (0-15) a pixel, row after row; the left
 * pixel of each pair goes into the low four bits. The count must be even. */
std::vector<unsigned char> tim_pack_4bit(const std::vector<unsigned char> &indices);

/* The next multiple of TIM_SECTOR at or after position. */
size_t tim_next_sector(size_t position);

/* Grows pack with filler up to offset (not before its end), then appends
 * image. filler_byte -1 writes a varied pattern whose sector starts are
 * never 10 00 00 00; 0-255 writes that byte. */
void tim_pack_place(std::vector<unsigned char> &pack, size_t offset,
                    const std::vector<unsigned char> &image,
                    int filler_byte = -1);

/* A pack: each image on the next sector boundary after the previous one,
 * the first at 0. Where offsets is given it receives each image's offset. */
std::vector<unsigned char> tim_pack(
    const std::vector<std::vector<unsigned char>> &images,
    int filler_byte = -1, std::vector<size_t> *offsets = nullptr);

/* Writes bytes to path; false when the file cannot be written. */
bool tim_write_file(const char *path, const std::vector<unsigned char> &bytes);

#endif
