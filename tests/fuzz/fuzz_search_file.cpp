/* One file of any name searched for TIM images (--scan) in a converter
 * run, its plain bytes and any raw sectors among them, at every byte (or,
 * as the input's first byte asks, on the 4-byte grid), the reads small
 * (as the first byte asks) so that every boundary of the window is
 * crossed. Every output must be a complete BMP file whose length is what
 * its header says, named after an offset inside the file (game_%08X.bmp,
 * a further table game_%08X_N.bmp with N counting up from 1), the images'
 * offsets rising; nothing may reach EMS. */
#include "tests/fuzz/fuzz_harness.h"

#include "driver/run_state.h"
#include "cache/scan_window.h"
#include "image/file_search.h"
#include "image/output_names.h"
#include "platform/model/kit_ems.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

const char *input_path;

void search(void *)
{
    if (search_file(input_path) != 0)
        fuzz_fail("the file could not be opened", input_path);
}

/* The offset and table of a found image's name; false for another name. */
bool parse_name(const std::string &name, unsigned long long *offset, long *table)
{
    const char *prefix = "/fuzz-out/game_";
    if (name.compare(0, strlen(prefix), prefix) != 0 || name.size() < strlen(prefix) + 12)
        return false;
    const char *at = name.c_str() + strlen(prefix);
    char *end;
    *offset = strtoull(at, &end, 16);
    if (end - at < 8 || (*end != '_' && *end != '.'))
        return false;
    *table = 0;
    if (*end == '_') {
        *table = strtol(end + 1, &end, 10);
        if (*table < 1)
            return false;
    }
    return strcmp(end, ".bmp") == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_input_file("game.bin", data, size);
    input_path = path.c_str();
    fuzz_reset_converter();
    scan_files = 1; /* as --scan runs it: every depth is read */
    strcpy(out_path, "/fuzz-out/");
    strcpy(in_name, "game");
    strcpy(in_ext, ".bin");
    make_output_name(-1);
    unsigned choice = size > 0 ? data[0] : 0;
    scan_align = choice & 1 ? 4 : 1;
    scan_window_limit_reads(choice & 2 ? 0 : 512 + (choice >> 2) * 61);
    fuzz_end end = fuzz_run(search, nullptr);
    if (end == FUZZ_END_CUT_OFF)
        return 0;
    const std::vector<fuzz_output> &made = fuzz_outputs();
    unsigned long long last_offset = 0;
    long last_table = -1;
    for (size_t i = 0; i < made.size(); i++) {
        unsigned long long offset;
        long table;
        if (!parse_name(made[i].name, &offset, &table) || offset >= size)
            fuzz_fail("output name", made[i].name);
        bool next_table = i > 0 && offset == last_offset && table == last_table + 1;
        bool next_image = table == 0 && (i == 0 || offset > last_offset);
        if (!next_table && !next_image)
            fuzz_fail("output order", made[i].name);
        last_offset = offset;
        last_table = table;
        if (end == FUZZ_END_NORMAL || i + 1 < made.size())
            fuzz_check_bmp(made[i]);
    }
    if (ems_model_handles_in_use() != 0)
        fuzz_fail("a search used EMS", "");
    return 0;
}
