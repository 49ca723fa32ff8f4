/* One face.pac in a converter run, through scan_pack. Every output must be
 * a complete BMP file whose length is what its header says, and the
 * outputs must take the numbers 0, 1, 2, ... in order: in a converter run
 * every number the scan hands out is saved. */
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
    for (size_t i = 0; i < made.size(); i++) {
        char name[48];
        snprintf(name, sizeof name, "/fuzz-out/face%03u.bmp", (unsigned)i);
        if (made[i].name != name)
            fuzz_fail("output number", made[i].name + " instead of " + name);
        if (end == FUZZ_END_NORMAL || i + 1 < made.size())
            fuzz_check_bmp(made[i]);
    }
    /* A pack is read plainly: nothing may reach EMS. */
    if (ems_model_handles_in_use() != 0)
        fuzz_fail("a pack used EMS", "");
    return 0;
}
