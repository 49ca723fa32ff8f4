/* One single .tim file in a converter run: the file is opened as the run
 * opens it ("rb-", copied into EMS, or read plainly when EMS is absent or
 * fails) and its image read by tim_read_image.
 * Every output is checked against what the file's header fields say it
 * must be, worked out here from the format alone: which files, their
 * depth, width and height, and their colour tables. */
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

/* Where the pixel block's fields are, 8 + the block length + 8: the sum
 * wraps in 32 bits only where the file holds nothing at it. false when
 * they cannot be read. */
bool pixel_block_fields(const uint8_t *data, size_t size, unsigned long long *at)
{
    *at = 8ULL + fuzz_le32(data + 8) + 8;
    if (*at + 4 > size && *at >= (1ULL << 32))
        *at &= 0xFFFFFFFFULL;
    return *at + 4 <= size;
}

/* The rows shown and saved of an image whose pixels start at pixels:
 * black past the end only up to 1 MiB or what the file holds of it. */
long saved_height(size_t size, unsigned long long pixels, unsigned long long row_bytes,
                  long height, bool *mostly_missing)
{
    unsigned long long claimed = row_bytes * (unsigned long long)height;
    unsigned long long held = size > pixels ? size - pixels : 0;
    *mostly_missing = false;
    if (held >= claimed)
        return height;
    unsigned long long missing = claimed - held;
    *mostly_missing = missing > held;
    unsigned long long black = held > 1048576 ? held : 1048576;
    if (missing <= black)
        return height;
    return (long)((held + row_bytes - 1) / row_bytes + black / row_bytes);
}

/* What a converter run must make of the file FUZZ.tim. Bits 0-2 of the
 * flags are the pixel mode, bit 3 the colour-table flag. */
std::vector<expected_output> expected_outputs(const uint8_t *data, size_t size)
{
    std::vector<expected_output> found;
    if (size < 20 || fuzz_le16(data) != 0x10 || fuzz_le16(data + 2) != 0)
        return found;
    unsigned mode = fuzz_le16(data + 4) & 7;
    bool has_clut = fuzz_le16(data + 4) & 8;
    bool mostly_missing;
    if (mode == 2) {
        unsigned long long fields = 16;
        if (has_clut && !pixel_block_fields(data, size, &fields))
            return found;
        unsigned width = fuzz_le16(data + fields);
        long height = fuzz_le16(data + fields + 2);
        if (width <= 1024 && width > 0 && height > 0)
            found.push_back({"FUZZ.bmp", 24, width,
                             saved_height(size, fields + 4, 2ULL * width, height, &mostly_missing),
                             0});
        return found;
    }
    if ((mode != 0 && mode != 1) || !has_clut)
        return found;
    unsigned long long at;
    if (!pixel_block_fields(data, size, &at))
        return found;
    unsigned units = fuzz_le16(data + at);
    if (units > 1024)
        return found;
    long width = units * (mode == 0 ? 4 : 2);
    long height = fuzz_le16(data + at + 2);
    unsigned entries = mode == 0 ? 16 : 256;
    int bits = mode == 0 ? 4 : 8;
    if (width == 0 || height == 0) { /* the swatch of each table */
        width = 256;
        height = entries;
        mostly_missing = false;
    } else {
        unsigned long long row_bytes = mode == 0 ? width / 2 : width;
        height = saved_height(size, at + 4, row_bytes, height, &mostly_missing);
    }
    unsigned tables = fuzz_le16(data + 18);
    /* Only the tables that start inside the colour-table block. */
    unsigned long length = fuzz_le32(data + 8);
    unsigned long long in_block = length > 12 ? (length - 12 + 2ULL * entries - 1) / (2 * entries) : 0;
    unsigned long long readable = tables ? tables : 1;
    if (in_block < readable)
        readable = in_block > 1 ? in_block : 1;
    if (mostly_missing)
        readable = 1;
    for (unsigned i = 0; i < readable; i++) {
        size_t table = 20 + 2 * entries * (size_t)i;
        if (i > 0 && table >= size)
            break; /* a table wholly past the end is no image */
        char name[32];
        if (tables > 1)
            snprintf(name, sizeof name, "FUZZ%03u.bmp", i);
        else
            snprintf(name, sizeof name, "FUZZ.bmp");
        found.push_back({name, bits, width, height, table});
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
