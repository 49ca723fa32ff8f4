/* make_tim: writes one TIM image, or lays TIM files into a pack.
 *
 *   make_tim OUT.tim --flags 9 --width W --height H --cluts N --seed S ...
 *   make_tim --pack OUT.pac [--filler BYTE] IN.tim ...
 */
#include "tools/tim_writer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static const char usage_text[] =
    "usage: make_tim OUT.tim [options]\n"
    "       make_tim --pack OUT.pac [--filler BYTE] IN.tim...\n"
    "\n"
    "  --flags F          the 32-bit flags word: 2, 8, 9 or any value (default 9)\n"
    "  --width W          pixel-block width in 16-bit units: 4 W pixels at 4 bits,\n"
    "                     2 W at 8 bits, W at 16 bits (default 1)\n"
    "  --height H         rows (default 1)\n"
    "  --cluts N          colour tables written (default 1)\n"
    "  --entries E        entries a table (default 16 at 4 bits, else 256)\n"
    "  --seed S           seed of the generated tables and pixels (default 1)\n"
    "  raw header fields, for malformed files:\n"
    "  --id X             identifier word\n"
    "  --clut-length L    colour-table block length\n"
    "  --entries-field E  entries-per-table field\n"
    "  --cluts-field N    table-count field\n"
    "  --pixel-width W    width field of the pixel block\n"
    "  --pixel-height H   height field of the pixel block\n"
    "  --truncate BYTES   keep only the first BYTES bytes\n"
    "numbers may be decimal or 0x hexadecimal; BYTE is 0-255.\n";

// Returns exit status 2, so that callers can end with it directly; failed reads and writes exit
// with 1 instead, which tells bad arguments from bad files.
static int usage(void)
{
    fputs(usage_text, stderr);
    return 2;
}

// Accepts text only when strtoll reads it to the end and the result lies in low..high, both
// inclusive. Base 0 takes the radix from the prefix, so 0x10 gives 16. On false, *value keeps its
// old content.
static bool parse_number(const char *text, int64_t low, int64_t high, int64_t *value)
{
    char *end = nullptr;
    long long parsed = strtoll(text, &end, 0);
    // Empty text needs its own test: strtoll leaves end at the terminator there, so *end is 0 and
    // the text would otherwise pass as the number 0.
    if (*text == 0 || *end != 0 || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

static bool read_file(const char *path, std::vector<unsigned char> *bytes)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    // fread returns 0 both at the end of the file and on an error, so ferror has to decide, and it
    // must be asked before fclose ends the stream.
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

static int make_pack(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    const char *out = argv[2];
    // -1 lies outside the 0-255 that --filler takes, so it can stand for "no byte given" and
    // selects the generated pattern in tim_pack.
    int64_t filler = -1;
    int first = 3;
    // The option is recognised only straight after OUT, and argc > 4 makes sure that argv[4]
    // exists before it is parsed.
    if (argc > 4 && strcmp(argv[3], "--filler") == 0) {
        if (!parse_number(argv[4], 0, 255, &filler))
            return usage();
        first = 5;
    }
    if (first >= argc)
        return usage();
    // The inputs are read into memory before the output is opened, so an unreadable input ends the
    // run without touching OUT.
    std::vector<std::vector<unsigned char>> images;
    for (int i = first; i < argc; i++) {
        images.emplace_back();
        if (!read_file(argv[i], &images.back())) {
            fprintf(stderr, "make_tim: cannot read %s\n", argv[i]);
            return 1;
        }
    }
    if (!tim_write_file(out, tim_pack(images, (int)filler))) {
        fprintf(stderr, "make_tim: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

/* Stores the option's value into the image description; false for an
 * unknown option or a value out of range. */
static bool apply_option(tim_spec *spec, const std::string &name, const char *text)
{
    int64_t v = 0;
    // A known name with a bad number fails its own test, matches none of the later names and ends
    // in the same false as an unknown name. The low bound of 0 keeps the -1 of the raw fields,
    // "not set", out of reach of the command line.
    if (name == "--flags" && parse_number(text, 0, 0xFFFFFFFFLL, &v))
        spec->flags = (uint32_t)v;
    else if (name == "--width" && parse_number(text, 0, 0xFFFF, &v))
        spec->width = (int)v;
    else if (name == "--height" && parse_number(text, 0, 0xFFFF, &v))
        spec->height = (int)v;
    else if (name == "--cluts" && parse_number(text, 0, 0xFFFF, &v))
        spec->clut_count = (int)v;
    else if (name == "--entries" && parse_number(text, 0, 0xFFFF, &v))
        spec->clut_entries = (int)v;
    else if (name == "--seed" && parse_number(text, 0, 0xFFFFFFFFLL, &v))
        spec->seed = (uint32_t)v;
    else if (name == "--id" && parse_number(text, 0, 0xFFFFFFFFLL, &v))
        spec->raw_id = v;
    else if (name == "--clut-length" && parse_number(text, 0, 0xFFFFFFFFLL, &v))
        spec->raw_clut_length = v;
    else if (name == "--entries-field" && parse_number(text, 0, 0xFFFF, &v))
        spec->raw_clut_entries = (int)v;
    else if (name == "--cluts-field" && parse_number(text, 0, 0xFFFF, &v))
        spec->raw_clut_count = (int)v;
    else if (name == "--pixel-width" && parse_number(text, 0, 0xFFFF, &v))
        spec->raw_pixel_width = (int)v;
    else if (name == "--pixel-height" && parse_number(text, 0, 0xFFFF, &v))
        spec->raw_pixel_height = (int)v;
    else if (name == "--truncate" && parse_number(text, 0, INT64_MAX, &v))
        spec->truncate_at = v;
    else
        return false;
    return true;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "--pack") == 0)
        return make_pack(argc, argv);
    // Program name, OUT and whole name-value pairs make an even argc: "make_tim a.tim --seed 7"
    // has 4. An odd count means an option without its value.
    if (argc < 2 || argv[1][0] == '-' || argc % 2 != 0)
        return usage();
    tim_spec spec;
    // Options apply from left to right, so the last one wins when a name is repeated.
    for (int i = 2; i + 1 < argc; i += 2)
        if (!apply_option(&spec, argv[i], argv[i + 1]))
            return usage();
    if (!tim_write_file(argv[1], tim_build(spec))) {
        fprintf(stderr, "make_tim: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
