/*
 * Puts the program's modules back to their start state, then sets up a converter run on top, so
 * one process can do many runs.
 */
#include "tests/support/run_reset.h"

#include "cache/input_cache.h"
#include "cache/scan_window.h"
#include "display/display_setup.h"
#include "display/drawing.h"
#include "driver/run_state.h"
#include "image/output_names.h"
#include "image/pixel_rows.h"
#include "image/tim_reader.h"
#include "platform/model/kit_ems.h"
#include "platform/model/picture.h"
#include "platform/host/dos_program.h"
#include "platform/host/kit_keys.h"
#include "platform/kit_random.h"
#include "platform/posix/dos_reports.h"

void reset_converter_run(void)
{
    run_state_reset();
    display_setup_reset();
    drawing_reset();
    cache_reset();
    scan_window_reset();
    ems_model_reset();
    picture_reset();
    keys_reset();
    keys_use_stdin(0);
    reports_reset();
    reports_use_stderr(0);
    kit_random_reset();
    tim_reader_reset();
    output_names_reset();
    // These settings follow the resets, so that no reset can undo them. A test that wants another
    // mode, such as key_wait = 1, sets it after this call.
    output_files_use(OUTPUT_FILES_UNNAMED);
    pixel_rows_swatch = 0;
    display_kind = DISPLAY_NONE;
    key_wait = 0;
    save_mode = 1;
}
