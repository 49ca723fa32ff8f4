/* The screen path: the input read as face.pac and shown, image after
 * image, on the modelled PC-9821 (display kind 1) and then on the modelled
 * GA-1024 board (kind 2), with key_wait 0 so nothing waits and nothing is
 * saved. Afterwards the machine must look sound: the PC-9821's last 16
 * rows untouched and its bank register inside the screen, the board in
 * one of its two image modes, and after display_close the screen back in
 * its text mode. */
#include "tests/fuzz/fuzz_harness.h"

#include "display/display_setup.h"
#include "display/drawing.h"
#include "driver/run_state.h"
#include "image/pack_scanner.h"
#include "platform/model/ga_model.h"
#include "platform/kit_random.h"
#include "platform/model/pc98_model.h"

#include <string.h>

#include <string>

namespace {

enum { KEPT_ROWS_START = 464 * PC98_SCREEN_WIDTH };

const char *input_path;

void show_pack(void *)
{
    if (scan_pack(input_path) != 0)
        fuzz_fail("the pack could not be opened", input_path);
}

void open_machine(const char *name)
{
    fuzz_reset_converter(name);
    display_kind = DISPLAY_UNKNOWN;
    key_wait = 0;
    save_mode = 0;
    display_kind = display_open();
    strcpy(out_path, "/fuzz-out/");
    strcpy(in_name, "face");
}

bool rows_untouched(const unsigned char *screen)
{
    for (int i = KEPT_ROWS_START; i < PC98_SCREEN_BYTES; i++)
        if (screen[i] != 0)
            return false;
    return true;
}

void show_on(const char *machine, int kind)
{
    open_machine(machine);
    if (display_kind != kind)
        fuzz_fail("display_open", machine);
    fuzz_end end = fuzz_run(show_pack, nullptr);
    if (end == FUZZ_END_OUTPUT_ERROR || !fuzz_outputs().empty())
        fuzz_fail("an image was saved with key_wait 0", machine);
    if (end == FUZZ_END_CUT_OFF)
        return;
    if (kind == DISPLAY_PC9821) {
        if (!rows_untouched(pc98_model()->screen))
            fuzz_fail("rows 464 to 479 were written", machine);
        if (pc98_model_bank() > 9)
            fuzz_fail("bank register outside the screen", std::to_string(pc98_model_bank()));
        if (!pc98_model_256_colour_mode())
            fuzz_fail("the 256-colour mode went off during the run", machine);
    } else {
        int mode = ga_model()->mode;
        if (mode != 2 && mode != 15)
            fuzz_fail("board mode", std::to_string(mode));
        if (ga_model()->ended)
            fuzz_fail("the board was ended during the run", machine);
    }
    display_close();
    if (pc98_model_256_colour_mode() || !pc98_model()->text_on)
        fuzz_fail("the screen was not put back", machine);
    if (kind == DISPLAY_GA1024 && !ga_model()->ended)
        fuzz_fail("the board was not ended", machine);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_input_file("face.pac", data, size);
    input_path = path.c_str();
    /* Drawing a row costs more than saving one: a smaller budget, still
     * more rows than the screen has. */
    fuzz_read_budget = 600;
    show_on("pc9821", DISPLAY_PC9821);
    show_on("pc9821-ga", DISPLAY_GA1024);
    return 0;
}
