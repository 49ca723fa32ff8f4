#include "tests/support/run_reset.h"

#include "cache/input_cache.h"
#include "display/display_setup.h"
#include "display/drawing.h"
#include "driver/run_state.h"
#include "platform/model/ems_model.h"
#include "platform/host/keys.h"
#include "platform/model/random_kit.h"
#include "platform/host/reports.h"

void reset_converter_run(void)
{
    run_state_reset();
    display_kind = DISPLAY_NONE;
    key_wait = 0;
    save_mode = 1;
    saved_display_mode = 0;
    saved_9a0_bit = 0;
    prev_area_width = 640;
    prev_area_height = 512;
    cache_state = CACHE_NOT_PROBED;
    cache_handle = 0;
    cache_size = cache_pos = 0;
    cache_stream = nullptr;
    ems_config config = {1, 2048, 0, 0, 0, 0};
    ems_model_configure(&config);
    keys_reset();
    keys_use_stdin(0);
    reports_reset();
    reports_use_stderr(0);
    kit_random_reset();
}
