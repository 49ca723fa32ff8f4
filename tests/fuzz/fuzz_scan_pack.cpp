/* One face.pac in a converter run, through scan_pack. Every output must be
 * a complete BMP file whose length is what its header says, and the
 * outputs must take rising numbers from 0 on: in a converter run every
 * number the scan hands out is saved, but for a 16-bit image without
 * pixels, which keeps its number and gives no file. */
#include "tests/fuzz/fuzz_harness.h"

#include "driver/run_state.h"
#include "image/output_names.h"
#include "image/pack_scanner.h"
#include "platform/model/kit_ems.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

const char *input_path;

void read_pack(void *)
{
    if (scan_pack(input_path) != 0)
        fuzz_fail("the pack could not be opened", input_path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_input_file("face.pac", data, size);
    input_path = path.c_str();
    fuzz_reset_converter();
    strcpy(out_path, "/fuzz-out/");
    strcpy(in_name, "face");
    make_output_name(-1);
    fuzz_end end = fuzz_run(read_pack, nullptr);
    if (end == FUZZ_END_CUT_OFF)
        return 0;
    const std::vector<fuzz_output> &made = fuzz_outputs();
    long last = -1;
    for (size_t i = 0; i < made.size(); i++) {
        unsigned number;
        char tail[8];
        if (sscanf(made[i].name.c_str(), "/fuzz-out/face%u%7s", &number, tail) != 2 ||
            strcmp(tail, ".bmp") != 0 || made[i].name.size() < strlen("/fuzz-out/face000.bmp") ||
            (long)number <= last)
            fuzz_fail("output number", made[i].name + " after number " + std::to_string(last));
        last = number;
        if (end == FUZZ_END_NORMAL || i + 1 < made.size())
            fuzz_check_bmp(made[i]);
    }
    /* A pack is read plainly: nothing may reach EMS. */
    if (ems_model_handles_in_use() != 0)
        fuzz_fail("a pack used EMS", "");
    return 0;
}
