/*
 * Assembles TIM images in memory, lays finished images into sector-aligned packs and writes byte
 * vectors to disk. tim_build appends the header, the optional colour tables and the pixels to one
 * vector in file order. Header overrides pass through field_or and change only the number written,
 * while the data behind it keeps the size the spec gives. Generated tables and pixels draw on
 * separate streams of one seed, so changing the table count leaves the pixel bytes as they were.
 */
#include "tools/tim_writer.h"

#include <stdio.h>

/* xorshift32: the same sequence on every machine, for generated data. */
struct pattern_source {
    uint32_t state;
};

static pattern_source pattern_start(uint32_t seed, uint32_t stream)
{
    pattern_source source;
    source.state = (seed * 2654435761u) ^ (stream * 40503u) ^ 0xA5F1523Du;
    // Zero would stay zero through every shift and xor, so the generator must not start there.
    if (source.state == 0)
        source.state = 1;
    return source;
}

static uint32_t pattern_next(pattern_source *source)
{
    uint32_t x = source->state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    source->state = x;
    return x;
}

static void put16(std::vector<unsigned char> &out, uint32_t value)
{
    out.push_back((unsigned char)(value & 0xFF));
    out.push_back((unsigned char)((value >> 8) & 0xFF));
}

static void put32(std::vector<unsigned char> &out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

static int depth_of(uint32_t flags)
{
    return (int)(flags & 7);
}

// An explicit 0 is kept and gives empty tables; only a negative value selects the default.
static int entries_of(const tim_spec &spec)
{
    if (spec.clut_entries >= 0)
        return spec.clut_entries;
    return depth_of(spec.flags) == 0 ? 16 : 256;
}

// 0 counts as an override. The 64-bit type lets a raw value cover all 32-bit numbers and still
// leave -1 free.
static uint32_t field_or(int64_t raw, uint32_t value)
{
    return raw >= 0 ? (uint32_t)raw : value;
}

static void append_clut_block(std::vector<unsigned char> &out, const tim_spec &spec)
{
    int entries = entries_of(spec);
    size_t total = (size_t)entries * (size_t)spec.clut_count;
    // The 12 counts the block's own header, length field included: three tables of 256 entries
    // give 12 + 2 * 768 = 1548.
    put32(out, field_or(spec.raw_clut_length, (uint32_t)(12 + 2 * total)));
    put16(out, 0);   /* frame-buffer x */
    put16(out, 480); /* frame-buffer y: below the PlayStation's display area */
    put16(out, field_or(spec.raw_clut_entries, (uint32_t)entries));
    put16(out, field_or(spec.raw_clut_count, (uint32_t)spec.clut_count));
    pattern_source source = pattern_start(spec.seed, 1);
    // The generator advances only for entries clut lacks, so the first missing entry gets the
    // stream's first value.
    for (size_t i = 0; i < total; i++) {
        uint32_t entry = i < spec.clut.size() ? spec.clut[i]
                                               : pattern_next(&source) & 0xFFFF;
        put16(out, entry);
    }
}

static void append_pixel_block(std::vector<unsigned char> &out, const tim_spec &spec)
{
    // Width is in 16-bit units, so the factor 2 holds at every depth.
    size_t size = 2 * (size_t)spec.width * (size_t)spec.height;
    put32(out, field_or(spec.raw_pixel_length, (uint32_t)(12 + size)));
    put16(out, 640); /* frame-buffer x: right of the display area */
    put16(out, 0);   /* frame-buffer y */
    put16(out, field_or(spec.raw_pixel_width, (uint32_t)spec.width));
    put16(out, field_or(spec.raw_pixel_height, (uint32_t)spec.height));
    pattern_source source = pattern_start(spec.seed, 2);
    for (size_t i = 0; i < size; i++) {
        unsigned char byte = i < spec.pixels.size()
                                 ? spec.pixels[i]
                                 : (unsigned char)(pattern_next(&source) >> 24);
        out.push_back(byte);
    }
}

tim_spec tim_spec_for(uint32_t flags, int width, int height)
{
    tim_spec spec;
    spec.flags = flags;
    spec.width = width;
    spec.height = height;
    return spec;
}

std::vector<unsigned char> tim_build(const tim_spec &spec)
{
    std::vector<unsigned char> out;
    put32(out, field_or(spec.raw_id, 0x10));
    put32(out, spec.flags);
    if (spec.flags & 8)
        append_clut_block(out, spec);
    append_pixel_block(out, spec);
    // Cutting comes last, so the length fields still describe the whole image; a limit at or past
    // the end changes nothing.
    if (spec.truncate_at >= 0 && (size_t)spec.truncate_at < out.size())
        out.resize((size_t)spec.truncate_at);
    return out;
}

int tim_pixel_width(uint32_t flags, int width)
{
    switch (depth_of(flags)) {
    case 0: return 4 * width;
    case 1: return 2 * width;
    default: return width;
    }
}

// Channels are masked, not clamped: 33 becomes 1. Red 31 with blue 1 gives 0x041F.
uint16_t tim_colour(int red, int green, int blue, int stp)
{
    return (uint16_t)((red & 31) | ((green & 31) << 5) | ((blue & 31) << 10) |
                      (stp ? 0x8000 : 0));
}

// Indices 3 and 10 become the byte 0xA3. The loop bound drops an unpaired last index.
std::vector<unsigned char> tim_pack_4bit(const std::vector<unsigned char> &indices)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < indices.size(); i += 2)
        out.push_back((unsigned char)((indices[i] & 15) | ((indices[i + 1] & 15) << 4)));
    return out;
}

// 0 stays 0, 2048 stays 2048 and 2049 becomes 4096.
size_t tim_next_sector(size_t position)
{
    return (position + TIM_SECTOR - 1) / TIM_SECTOR * TIM_SECTOR;
}

/* Filler that looks like data but never starts a sector with the TIM
 * identifier: the byte at a sector start is always 0x5B. */
static unsigned char filler_at(size_t position)
{
    // At a multiple of 2048 the product is a multiple of 256, so only 0x5B remains in the low
    // byte. Another additive constant would change every sector start.
    return (unsigned char)((position * 37 + 0x5B) & 0xFF);
}

void tim_pack_place(std::vector<unsigned char> &pack, size_t offset,
                    const std::vector<unsigned char> &image, int filler_byte)
{
    // If pack already reaches past offset, nothing is filled and the image lands at the end, not
    // at offset.
    while (pack.size() < offset) {
        size_t at = pack.size();
        pack.push_back(filler_byte >= 0 ? (unsigned char)filler_byte : filler_at(at));
    }
    pack.insert(pack.end(), image.begin(), image.end());
}

std::vector<unsigned char> tim_pack(
    const std::vector<std::vector<unsigned char>> &images, int filler_byte,
    std::vector<size_t> *offsets)
{
    std::vector<unsigned char> pack;
    for (const std::vector<unsigned char> &image : images) {
        // Padding is added only ahead of an image, so the pack ends with the last image's bytes.
        // An empty image shares its offset with the one after it.
        size_t offset = tim_next_sector(pack.size());
        if (offsets)
            offsets->push_back(offset);
        tim_pack_place(pack, offset, image, filler_byte);
    }
    return pack;
}

bool tim_write_file(const char *path, const std::vector<unsigned char> &bytes)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        return false;
    size_t written = fwrite(bytes.data(), 1, bytes.size(), file);
    // fclose stands first so that the file is closed even after a short write; it also reports
    // errors from flushing buffered bytes. On failure a partial file may remain.
    return fclose(file) == 0 && written == bytes.size();
}
