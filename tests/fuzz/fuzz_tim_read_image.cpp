/* One single .tim file in a converter run: the file is opened as the run
 * opens it ("rb-", copied into EMS, or read plainly when EMS is absent or
 * fails) and its image read by tim_read_image.
 * Every output is checked against what the file's header fields say it
 * must be, worked out here from the format as the reader reads it
 * (image/tim_reader.h): which files, their depth, width and height, and
 * their colour tables. */
#include "tests/fuzz/fuzz_harness.h"

#include "driver/run_state.h"
#include "image/output_names.h"
#include "image/tim_reader.h"
#include "platform/model/kit_ems.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct expected_output {
    std::string name;
    int bits;
    long width, height;
    size_t table; /* byte offset of its colour table in the file */
};

unsigned field16(const uint8_t *data, size_t size, unsigned long long at)
{
    if (at + 2 > size)
        return 0;
    return fuzz_le16(data + at);
}

/* The pixel block's width in units, height and first pixel, at 8 + the
 * colour-table block's length + 8; a sum past 4 GiB wraps in 32 bits when
 * the file holds nothing there. False when the file does not hold them. */
bool pixel_block(const uint8_t *data, size_t size, unsigned *units, unsigned *height,
                 unsigned long long *pixels)
{
    unsigned long long at = 8ULL + fuzz_le32(data + 8) + 8;
    if (at + 4 > size && at >> 32)
        at &= 0xFFFFFFFFULL;
    if (at + 4 > size)
        return false;
    *units = fuzz_le16(data + at);
    *height = fuzz_le16(data + at + 2);
    *pixels = at + 4;
    return true;
}

enum { BLACK_BYTES_MIN = 1 << 20 };

/* The rows saved of an image whose pixels start at pixels: all of them,
 * unless more than max(1 MiB, what the file holds) would be black past
 * its end; and whether most of its pixel bytes lie past the end. */
long saved_rows(size_t size, unsigned long long pixels, unsigned long long row_bytes,
                long height, bool *mostly_missing)
{
    unsigned long long claimed = row_bytes * (unsigned long long)height;
    unsigned long long held = size > pixels ? size - pixels : 0;
    if (held > claimed)
        held = claimed;
    unsigned long long missing = claimed - held;
    unsigned long long black = held > BLACK_BYTES_MIN ? held : BLACK_BYTES_MIN;
    *mostly_missing = missing > held;
    if (missing <= black)
        return height;
    return (long)((held + row_bytes - 1) / row_bytes + black / row_bytes);
}

/* What a converter run must make of the file FUZZ.tim: bits 0-2 of the
 * flags the pixel mode and bit 3 the colour-table flag (bits 4-31
 * ignored); 16-bit images without pixels give no file, palette images
 * without pixels the swatch of each table (256 pixels wide, a row for
 * each entry); only the tables that start inside the colour-table block,
 * and none past the end of the file, after table 0. */
std::vector<expected_output> expected_outputs(const uint8_t *data, size_t size)
{
    std::vector<expected_output> found;
    if (size < 20 || fuzz_le16(data) != 0x10 || fuzz_le16(data + 2) != 0)
        return found;
    unsigned long flags = fuzz_le32(data + 4);
    unsigned mode = flags & 7;
    unsigned units, height;
    unsigned long long pixels;
    bool mostly_missing;
    if (mode == 2) {
        if (flags & 8) {
            if (!pixel_block(data, size, &units, &height, &pixels))
                return found;
        } else {
            units = fuzz_le16(data + 16);
            height = fuzz_le16(data + 18);
            pixels = 20;
        }
        if (units > 1024 || units == 0 || height == 0)
            return found;
        found.push_back({"FUZZ.bmp", 24, units,
                         saved_rows(size, pixels, 2ULL * units, height, &mostly_missing), 0});
        return found;
    }
    if ((mode != 0 && mode != 1) || !(flags & 8))
        return found;
    if (!pixel_block(data, size, &units, &height, &pixels) || units > 1024)
        return found;
    unsigned entries = mode == 0 ? 16 : 256;
    int bits = mode == 0 ? 4 : 8;
    long width = units * (mode == 0 ? 4 : 2);
    long rows;
    mostly_missing = false;
    if (width == 0 || height == 0) {
        width = 256;
        rows = entries;
    } else {
        rows = saved_rows(size, pixels, mode == 0 ? width / 2 : width, height, &mostly_missing);
    }
    unsigned tables = fuzz_le16(data + 18);
    unsigned long length = fuzz_le32(data + 8);
    unsigned long in_block = length > 12 ? (length - 12 + 2 * entries - 1) / (2 * entries) : 0;
    unsigned long readable = tables > 1 ? tables : 1;
    if (in_block < readable)
        readable = in_block > 1 ? in_block : 1;
    for (unsigned long i = 0; i < (mostly_missing ? 1 : readable); i++) {
        size_t table = 20 + 2 * entries * (size_t)i;
        if (i > 0 && table >= size)
            break; /* a table wholly past the end is no image */
        char name[32];
        if (tables > 1)
            snprintf(name, sizeof name, "FUZZ%03lu.bmp", i);
        else
            snprintf(name, sizeof name, "FUZZ.bmp");
        found.push_back({name, bits, width, rows, table});
    }
    return found;
}

void check_table(const fuzz_output &out, const expected_output &want,
                 const uint8_t *data, size_t size)
{
    unsigned entries = want.bits == 4 ? 16 : 256;
    for (unsigned j = 0; j < entries; j++) {
        unsigned colour = field16(data, size, want.table + 2ULL * j);
        const unsigned char bgr0[4] = {
            (unsigned char)(((colour >> 10) & 31) * 255 / 31),
            (unsigned char)(((colour >> 5) & 31) * 255 / 31),
            (unsigned char)((colour & 31) * 255 / 31), 0};
        /* A colour split by the end of the file keeps its first byte. */
        if (want.table + 2ULL * j + 1 == size) {
            unsigned low = data[size - 1];
            const unsigned char split[4] = {0, (unsigned char)(((low >> 5) & 7) * 255 / 31),
                                            (unsigned char)((low & 31) * 255 / 31), 0};
            if (memcmp(out.head + 54 + 4 * j, split, 4) != 0)
                fuzz_fail("colour entry split by the end of the file", out.name);
            continue;
        }
        if (memcmp(out.head + 54 + 4 * j, bgr0, 4) != 0)
            fuzz_fail("colour table entry", out.name + " entry " + std::to_string(j));
    }
}

void check_against(const std::vector<fuzz_output> &made,
                   const std::vector<expected_output> &want, const uint8_t *data,
                   size_t size, bool complete)
{
    if (complete ? made.size() != want.size() : made.size() > want.size())
        fuzz_fail("number of output files",
                  std::to_string(made.size()) + " made, " + std::to_string(want.size()) + " expected");
    for (size_t i = 0; i < made.size(); i++) {
        const fuzz_output &out = made[i];
        const expected_output &w = want[i];
        if (out.name != "/fuzz-out/" + w.name)
            fuzz_fail("output name", out.name + " instead of " + w.name);
        if (!complete && i + 1 == made.size())
            break; /* the file whose write failed */
        fuzz_check_bmp(out);
        if ((int)fuzz_le16(out.head + 28) != w.bits || (long)fuzz_le32(out.head + 18) != w.width ||
            (long)fuzz_le32(out.head + 22) != w.height)
            fuzz_fail("depth or size", out.name);
        if (w.bits != 24)
            check_table(out, w, data, size);
    }
}

const char *input_path;

void read_single_file(void *)
{
    if (open_tim_file(input_path) != 0)
        fuzz_fail("the input could not be opened", input_path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_input_file("FUZZ.tim", data, size);
    input_path = path.c_str();
    fuzz_reset_converter();
    /* The file's last byte picks the EMS driver's behaviour, so that the
     * plain stream and every fall-back meet the same files; the outputs
     * must not depend on it. */
    ems_config config = {1, 2048, 0, 0, 0, 0};
    switch (size ? data[size - 1] & 3 : 0) {
    case 1: config.present = 0; break;
    case 2: config.fail_load = 1; break;
    case 3: config.fail_name = 1; break;
    }
    ems_model_configure(&config);
    strcpy(out_path, "/fuzz-out/");
    strcpy(in_name, "FUZZ");
    make_output_name(-1);
    fuzz_end end = fuzz_run(read_single_file, nullptr);
    if (end == FUZZ_END_CUT_OFF)
        return 0;
    check_against(fuzz_outputs(), expected_outputs(data, size), data, size,
                  end == FUZZ_END_NORMAL);
    if (end == FUZZ_END_NORMAL && ems_model_handles_in_use() != 0)
        fuzz_fail("the EMS copy was not freed", "");
    return 0;
}
