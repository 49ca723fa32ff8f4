#include "driver/long_options.h"

#include "driver/run.h"
#include "driver/run_state.h"
#include "driver/texts.h"
#include "platform/dos.h"

#include <string.h>

int take_long_options(int argc, char **argv)
{
    int taken = 0;
    for (int i = 1; i < argc; i++, taken++) {
        if (strcmp(argv[i], "--scan") == 0) {
            scan_files = 1;
        } else if (strcmp(argv[i], "--png") == 0) {
            if (dos_output_choose_png() != 0) {
                dos_report(DOS_REPORT_PNG_NOT_HERE, argv[i], -1, 0);
                finish_run(text_get(TEXT_USAGE), EXIT_STATUS_ERROR);
            }
        } else {
            break;
        }
    }
    return taken;
}
