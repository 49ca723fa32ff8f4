#include "roundtrip/tim_from_pictures.h"

#include "roundtrip/colour_reduction.h"

#include <map>

namespace {

enum { FB_WIDTH = 1024, FB_HEIGHT = 512, TIM_ID = 0x10, HAS_CLUT = 8, BLOCK_HEAD = 12 };

std::string number(unsigned long long value)
{
    return std::to_string(value);
}

int depth_of_flags(uint32_t flags)
{
    static const int depths[8] = {4, 8, 16, 24, 0, 0, 0, 0};
    return depths[flags & 7];
}

/* The flags of an image of depth bpp made anew: with colour tables at 4
 * and 8 bits, unless its record's image has none (the tables live
 * elsewhere in its game). */
uint32_t flags_of_depth(int bpp, const origin_record *record)
{
    if (bpp == 24)
        return 0x3;
    if (bpp == 16)
        return 0x2;
    bool tables = !record || record->has_clut() || depth_of_flags(record->flags) != bpp;
    return (bpp == 4 ? 0x0 : 0x1) | (tables ? HAS_CLUT : 0);
}

/* The 16-bit units of a row of width 24-bit pixels: the record's where
 * they hold that many pixels, else the fewest that do. */
unsigned units_of_24bit(unsigned width, const origin_record *record)
{
    if (record && 2 * record->pixel_width / 3 == width)
        return record->pixel_width;
    return (3 * width + 1) / 2;
}

/* A 24-bit image's rows: red, green, blue a pixel, then the bytes a row
 * holds beyond whole pixels (the record's, where it carries them). */
std::vector<unsigned char> rows_24bit(const input_picture &p, unsigned units,
                                      const origin_record *kept)
{
    std::vector<unsigned char> rows;
    size_t pad = 2 * units - 3 * p.width, next_pad = 0;
    for (uint32_t y = 0; y < p.height; y++) {
        for (uint32_t x = 0; x < p.width; x++) {
            picture_colour c = picture_pixel(p, (size_t)y * p.width + x);
            rows.insert(rows.end(), {c.red, c.green, c.blue});
        }
        for (size_t i = 0; i < pad; i++, next_pad++)
            rows.push_back(kept && next_pad < kept->row_pad.size() ? kept->row_pad[next_pad] : 0);
    }
    return rows;
}

/* The header's fields of the image being made. */
struct layout {
    uint32_t flags = 0;
    uint32_t clut_length = 0;
    unsigned clut_x = 0, clut_y = 0, clut_entries = 0, clut_count = 0;
    uint32_t pixel_length = 0;
    unsigned pixel_x = 0, pixel_y = 0, units = 0, height = 0;
};

/* What the image is made of. */
struct image_data {
    std::vector<uint16_t> tables;      /* all tables, one after another */
    std::vector<unsigned char> pixels; /* as stored: packed indices, or colours */
};

int choose_depth(const input_picture &first, const origin_record *record, const tim_choices &c)
{
    if (c.bpp)
        return c.bpp;
    if (record)
        return depth_of_flags(record->flags);
    if (first.indexed)
        return first.palette.size() <= 16 ? 4 : 8;
    return c.quantise ? 8 : 16;
}

/* A block of w x h units at x, y: inside the frame buffer. strict: it must
 * also end inside it. */
bool check_block(const char *what, unsigned x, unsigned y, unsigned w, unsigned h, bool strict,
                 std::string *why)
{
    std::string where = std::string(what) + " at " + number(x) + "," + number(y);
    if (x >= FB_WIDTH || y >= FB_HEIGHT) {
        *why = where + " lies outside the 1024x512 frame buffer";
        return false;
    }
    if (strict && (x + w > FB_WIDTH || y + h > FB_HEIGHT)) {
        *why = where + ", " + number(w) + "x" + number(h) + " units, reaches " + number(x + w) +
               "," + number(y + h) + ": past the 1024x512 frame buffer";
        return false;
    }
    return true;
}

/* The pixels of the pictures when they are indexed alike: the first
 * picture's indices, each picture's palette a table. 1 done, 0 not so
 * (another way must be taken), -1 refused. */
int take_indices(const std::vector<const input_picture *> &pictures, unsigned entries,
                 int way, image_data *data, std::vector<std::string> *notes,
                 std::string *why)
{
    for (const input_picture *p : pictures)
        if (!p->indexed)
            return 0;
    const input_picture &first = *pictures[0];
    for (unsigned char index : first.pixels)
        if (index >= entries)
            return 0;
    for (size_t t = 1; t < pictures.size(); t++)
        if (pictures[t]->pixels != first.pixels) {
            *why = "the pictures of its tables 0 and " + number(t) +
                   " hold other pixels, and an image's tables share its pixels (" +
                   pictures[t]->path + ")";
            return -1;
        }
    for (const input_picture *p : pictures) {
        for (unsigned i = 0; i < entries; i++)
            data->tables.push_back(i < p->palette.size()
                                       ? tim_colour_from_picture(p->palette[i], way)
                                       : 0x0000);
        if (p->palette.size() > entries)
            notes->push_back("its palette's entries " + number(entries) + " to " +
                             number(p->palette.size() - 1) + " are left out: a " +
                             number(entries == 16 ? 4 : 8) + "-bit TIM image has " +
                             number(entries) + " colours a table");
    }
    data->pixels = first.pixels;
    return 1;
}

/* The pixels of pictures that are not indexed alike: one index for each
 * combination of colours a pixel has in the tables' pictures (its colour,
 * for one table), the tables made of them; with --quantise, one picture's
 * colours reduced. */
bool take_colours(const std::vector<const input_picture *> &pictures, unsigned entries,
                  const tim_choices &choices, int way, image_data *data,
                  std::vector<std::string> *notes, std::string *why)
{
    const input_picture &first = *pictures[0];
    size_t count = (size_t)first.width * first.height;
    std::map<std::vector<uint16_t>, unsigned> index_of;
    std::vector<std::vector<uint16_t>> combinations;
    data->pixels.resize(count);
    for (size_t i = 0; i < count && combinations.size() <= entries; i++) {
        std::vector<uint16_t> key;
        for (const input_picture *p : pictures)
            key.push_back(tim_colour_from_picture(picture_pixel(*p, i), way));
        auto found = index_of.emplace(key, (unsigned)combinations.size());
        if (found.second)
            combinations.push_back(key);
        data->pixels[i] = (unsigned char)found.first->second;
    }
    std::string depth = number(entries == 16 ? 4 : 8) + "-bit";
    if (combinations.size() > entries) {
        if (pictures.size() > 1) {
            *why = "its " + number(pictures.size()) +
                   " pictures have more than " + number(entries) +
                   " combinations of colours (a pixel's colour in each table), and a " +
                   depth + " TIM image's tables share its " + number(entries) + " indices";
            return false;
        }
        if (!choices.quantise) {
            size_t colours = 0;
            std::map<uint16_t, bool> seen;
            for (size_t i = 0; i < count; i++)
                colours += seen.emplace(tim_colour_from_picture(picture_pixel(first, i), way),
                                        true).second;
            *why = "it has " + number(colours) + " colours and a " + depth +
                   " TIM image holds " + number(entries) +
                   ": --quantise reduces them (or --bpp makes another depth)";
            return false;
        }
        std::vector<picture_colour> palette;
        if (!reduce_colours(first, entries, &data->pixels, &palette, why))
            return false;
        for (unsigned i = 0; i < entries; i++)
            data->tables.push_back(i < palette.size() ? tim_colour_from_picture(palette[i], way)
                                                      : 0x0000);
        notes->push_back("its colours were reduced to " + number(palette.size()) + " (--quantise)");
        return true;
    }
    for (size_t t = 0; t < pictures.size(); t++)
        for (unsigned i = 0; i < entries; i++)
            data->tables.push_back(i < combinations.size() ? combinations[i][t] : 0x0000);
    return true;
}

/* The tables of an image without pixels, from its pictures, the swatches
 * grelvo writes of them: an indexed swatch's palette, or the colour at the
 * middle of each 16x16 square, 16 squares a row. */
void take_swatches(const std::vector<const input_picture *> &pictures, unsigned entries,
                   int way, image_data *data)
{
    for (const input_picture *p : pictures)
        for (unsigned i = 0; i < entries; i++) {
            picture_colour c{0, 0, 0, 0};
            if (p->indexed && i < p->palette.size()) {
                c = p->palette[i];
            } else if (!p->indexed) {
                size_t x = 16 * (i % 16) + 8, y = 16 * (i / 16) + 8;
                if (x < p->width && y < p->height)
                    c = picture_pixel(*p, y * p->width + x);
            }
            data->tables.push_back(tim_colour_from_picture(c, way));
        }
}

void put16(std::vector<unsigned char> *out, unsigned value)
{
    out->push_back((unsigned char)value);
    out->push_back((unsigned char)(value >> 8));
}

void put32(std::vector<unsigned char> *out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

/* 4-bit indices two a byte, the left pixel in the low half. */
std::vector<unsigned char> packed_4bit(const std::vector<unsigned char> &indices)
{
    std::vector<unsigned char> packed(indices.size() / 2);
    for (size_t i = 0; i < packed.size(); i++)
        packed[i] = (unsigned char)(indices[2 * i] | indices[2 * i + 1] << 4);
    return packed;
}

/* The image's bytes: header, colour-table block, pixel block. With the
 * record's layout kept, the colour-table block's data is its length's:
 * the tables, then what the record carries of the rest, cut or filled
 * with zeros to that length; and the pixel block ends with the record's
 * padding. */
std::vector<unsigned char> assemble(const layout &l, const image_data &data,
                                    const origin_record *kept)
{
    std::vector<unsigned char> out;
    put32(&out, TIM_ID);
    put32(&out, l.flags);
    if (l.flags & HAS_CLUT) {
        put32(&out, l.clut_length);
        put16(&out, l.clut_x);
        put16(&out, l.clut_y);
        put16(&out, l.clut_entries);
        put16(&out, l.clut_count);
        std::vector<unsigned char> block;
        for (uint16_t colour : data.tables)
            put16(&block, colour);
        if (kept) {
            block.insert(block.end(), kept->clut_rest.begin(), kept->clut_rest.end());
            block.resize(l.clut_length - BLOCK_HEAD, 0);
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    put32(&out, l.pixel_length);
    put16(&out, l.pixel_x);
    put16(&out, l.pixel_y);
    put16(&out, l.units);
    put16(&out, l.height);
    out.insert(out.end(), data.pixels.begin(), data.pixels.end());
    if (kept)
        out.insert(out.end(), kept->pixel_rest.begin(), kept->pixel_rest.end());
    return out;
}

/* Whether the record's layout can be kept: the pictures have its depth,
 * size and tables, and its blocks lie in order. */
bool record_fits(const origin_record *record, int bpp, unsigned units, unsigned height,
                 size_t tables, std::vector<std::string> *notes)
{
    if (!record)
        return false;
    if (depth_of_flags(record->flags) != bpp || record->pixel_width != units ||
        record->pixel_height != height || (bpp < 16 && record->tables != tables)) {
        notes->push_back("its depth or size is not its record's (" +
                         number(depth_of_flags(record->flags)) + "-bit, " +
                         number(record->pixel_width) + "x" + number(record->pixel_height) +
                         " units): written with the lengths its data needs");
        return false;
    }
    /* The block's data: the tables, then the bytes the record carries or
     * counts as too many to carry (at most a frame buffer's worth). */
    uint64_t table_bytes = bpp >= 16 ? 0 : 2ull * (bpp == 4 ? 16 : 256) * tables;
    uint64_t known = table_bytes + record->clut_rest.size() +
                     (record->rest_missing <= 2 * FB_WIDTH * FB_HEIGHT ? record->rest_missing : 0);
    /* Padding is only what the pixel block's length counts past its data. */
    uint64_t data = BLOCK_HEAD + 2ull * units * height;
    if (!record->pixel_rest.empty() &&
        (record->pixel_rest.size() > 4 || record->pixel_length != data + record->pixel_rest.size())) {
        notes->push_back("its record's padding (" + number(record->pixel_rest.size()) +
                         " bytes) is not what its pixel block's length counts: written "
                         "without it");
        return false;
    }
    if (record->has_clut() &&
        (record->clut_length < BLOCK_HEAD || record->clut_length - BLOCK_HEAD > known)) {
        notes->push_back("its record's colour-table block length (" +
                         number(record->clut_length) +
                         ") does not agree with its tables: written with the length they need");
        return false;
    }
    return true;
}

void note_what_was_not_carried(const origin_record &record, std::vector<std::string> *notes)
{
    if (record.rest_missing)
        notes->push_back(number(record.rest_missing) +
                         " bytes of its colour-table block were too many to carry: written "
                         "as zeros");
    if (record.held >= 0)
        notes->push_back("the file it came from held only " + number((uint64_t)record.held) +
                         " bytes of it: the rest is as the picture shows it");
}

} // namespace

bool tim_from_pictures(const std::vector<const input_picture *> &pictures,
                       const origin_record *record, const tim_choices &choices,
                       tim_made *made, std::string *why)
{
    *made = tim_made();
    const input_picture &first = *pictures[0];
    for (const input_picture *p : pictures)
        if (p->width != first.width || p->height != first.height) {
            *why = "the pictures of its tables differ in size (" + p->path + ")";
            return false;
        }
    int bpp = choose_depth(first, record, choices);
    if (bpp == 0) {
        *why = "its record's flags name no depth grelvo makes";
        return false;
    }
    int way = TIM_ALPHA_STP;
    if (choices.alpha_given)
        way = choices.alpha;
    else if (record && tim_alpha_named(record->alpha.c_str()) >= 0)
        way = tim_alpha_named(record->alpha.c_str());
    unsigned entries = bpp == 4 ? 16 : bpp == 8 ? 256 : 0;
    unsigned per_unit = bpp == 4 ? 4 : bpp == 8 ? 2 : 1; /* 24-bit: apart */
    bool swatch = record && depth_of_flags(record->flags) == bpp &&
                  (record->pixel_width == 0 || record->pixel_height == 0) && entries;
    if (!swatch && first.width % per_unit != 0) {
        *why = "a " + number(bpp) + "-bit TIM image is a whole number of 16-bit units wide, " +
               number(per_unit) + " pixels each: " + number(first.width) + " pixels is not";
        return false;
    }
    if (bpp >= 16 && pictures.size() > 1) {
        *why = "a " + number(bpp) + "-bit TIM image has no colour tables for its " +
               number(pictures.size()) + " pictures";
        return false;
    }
    layout l;
    l.units = swatch      ? record->pixel_width
              : bpp == 24 ? units_of_24bit(first.width, record)
                          : first.width / per_unit;
    l.height = swatch ? record->pixel_height : first.height;
    if (l.units > FB_WIDTH || l.height > FB_HEIGHT) {
        *why = number(l.units) + "x" + number(l.height) +
               " units is larger than the 1024x512 frame buffer";
        return false;
    }
    bool keep = record_fits(record, bpp, l.units, l.height, pictures.size(), &made->notes);
    size_t tables = entries && (flags_of_depth(bpp, record) & HAS_CLUT) ? pictures.size() : 0;
    l.flags = keep ? record->flags : flags_of_depth(bpp, record);
    l.pixel_x = choices.org_given ? choices.org_x : record ? record->pixel_x : 0;
    l.pixel_y = choices.org_given ? choices.org_y : record ? record->pixel_y : 0;
    bool record_clut = record && record->has_clut();
    l.clut_x = choices.clut_given ? choices.clut_x : record_clut ? record->clut_x : 0;
    l.clut_y = choices.clut_given ? choices.clut_y
                                  : record_clut ? record->clut_y : FB_HEIGHT - (unsigned)tables;
    l.clut_length = keep ? record->clut_length : BLOCK_HEAD + 2 * entries * (uint32_t)tables;
    l.clut_entries = keep ? record->clut_entries : entries;
    l.clut_count = keep ? record->clut_count : (unsigned)tables;
    l.pixel_length = keep ? record->pixel_length : BLOCK_HEAD + 2 * l.units * l.height;
    if (!check_block("the pixels", l.pixel_x, l.pixel_y, l.units, l.height,
                     choices.org_given || !keep, why))
        return false;
    if (l.flags & HAS_CLUT) {
        bool placed = choices.clut_given || !keep;
        if (!check_block("the colour tables", l.clut_x, l.clut_y, entries, (unsigned)tables,
                         placed, why))
            return false;
        if (choices.clut_given && l.clut_x % 16 != 0) {
            *why = "the colour tables at x " + number(l.clut_x) +
                   ": a table's x must be a multiple of 16 (the GPU addresses tables so)";
            return false;
        }
    }
    image_data data;
    if (bpp == 24) {
        data.pixels = rows_24bit(first, l.units, keep ? record : nullptr);
    } else if (bpp == 16) {
        size_t count = (size_t)first.width * first.height;
        for (size_t i = 0; i < count; i++)
            put16(&data.pixels, tim_colour_from_picture(picture_pixel(first, i), way));
    } else if (swatch) {
        take_swatches(pictures, entries, way, &data);
    } else {
        int taken = take_indices(pictures, entries, way, &data, &made->notes, why);
        if (taken < 0 ||
            (taken == 0 && !take_colours(pictures, entries, choices, way, &data, &made->notes, why)))
            return false;
        if (bpp == 4)
            data.pixels = packed_4bit(data.pixels);
    }
    if (keep)
        note_what_was_not_carried(*record, &made->notes);
    made->bytes = assemble(l, data, keep ? record : nullptr);
    made->bpp = bpp;
    made->width = swatch ? 0 : first.width;
    made->height = swatch ? 0 : first.height;
    made->tables = (unsigned)tables;
    return true;
}
