/*
 * Holds the settings and buffers the program's parts share as plain globals, with one routine to
 * restore them.
 */
#include "driver/run_state.h"

#include <string.h>

int display_kind = DISPLAY_UNKNOWN;
int key_wait = 1;
int key_beep = 1;
int save_mode = 0;
int colour_mode = COLOUR_MODE_PALETTE;
int scan_files = 0;
int output_alpha = 0;
int scan_align = 1;
int scan_list = 0;
const int centre_image = 1;
int pack_any_name = 0;

unsigned char g_palette[256][4];
char out_path[OUT_PATH_SIZE];
char in_drive[DOS_DRIVE_SIZE];
char in_dir[DOS_DIR_SIZE];
char in_name[DOS_NAME_SIZE];
char in_ext[DOS_EXT_SIZE];

// Repeats the initial values above, so a changed default must be changed in both places.
void run_state_reset(void)
{
    display_kind = DISPLAY_UNKNOWN;
    key_wait = 1;
    key_beep = 1;
    save_mode = 0;
    colour_mode = COLOUR_MODE_PALETTE;
    scan_files = 0;
    output_alpha = 0;
    scan_align = 1;
    scan_list = 0;
    memset(g_palette, 0, sizeof g_palette);
    memset(out_path, 0, sizeof out_path);
    // Empties each string by its first byte; later bytes keep old text.
    in_drive[0] = in_dir[0] = in_name[0] = in_ext[0] = 0;
    pack_any_name = 0;
}
