/*
 * Turns the state of the board and PC-98 models into one RGB picture and keeps the flags that tell
 * a viewer to fetch it. The models change their state first and then call picture_mark_dirty, so a
 * hook that renders at once sees the new state. Rendering picks its source anew at each call and
 * leaves the flags alone.
 */
#include "platform/model/picture.h"

#include "platform/model/ga_model.h"
#include "platform/model/machine.h"
#include "platform/model/pc98_model.h"
#include "platform/kit.h"

#include <string.h>

int picture_dirty = 0;
int picture_ever_changed = 0;
void (*picture_dirty_hook)(void) = 0;

void picture_reset(void)
{
    picture_dirty = 0;
    picture_ever_changed = 0;
    picture_dirty_hook = 0;
}

void picture_mark_dirty(void)
{
    // Both flags are set before the hook runs, so a hook may clear picture_dirty itself.
    picture_dirty = 1;
    picture_ever_changed = 1;
    if (picture_dirty_hook)
        picture_dirty_hook();
}

static int board_shows(void)
{
    struct ga_model_state *ga = ga_model();
    return ga_model_present() && ga->output_on &&
           (ga->mode == KIT_GA_MODE_256 || ga->mode == KIT_GA_MODE_RGB565);
}

static unsigned char widen(unsigned field, int bits)
{
    // Five bits: 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. The second shift needs at
    // least 4 bits.
    return (unsigned char)((field << (8 - bits)) | (field >> (2 * bits - 8)));
}

static void render_board(unsigned char *rgb)
{
    struct ga_model_state *ga = ga_model();
    for (int y = 0; y < PICTURE_HEIGHT; y++) {
        for (int x = 0; x < PICTURE_WIDTH; x++) {
            unsigned pixel = ga->pixels[y][x];
            unsigned char *out = rgb + 3 * (y * PICTURE_WIDTH + x);
            if (ga->mode == KIT_GA_MODE_256) {
                memcpy(out, ga->table[pixel & 0xFF], 3);
            } else {
                out[0] = widen(pixel >> 11, 5);
                out[1] = widen((pixel >> 5) & 0x3F, 6);
                out[2] = widen(pixel & 0x1F, 5);
            }
        }
    }
}

static void render_pc98(unsigned char *rgb)
{
    struct pc98_model_state *pc98 = pc98_model();
    for (int i = 0; i < PICTURE_WIDTH * PICTURE_HEIGHT; i++) {
        const unsigned char *entry = pc98->palette[pc98->screen[i]];
        rgb[3 * i + 0] = entry[PC98_RED];
        rgb[3 * i + 1] = entry[PC98_GREEN];
        rgb[3 * i + 2] = entry[PC98_BLUE];
    }
}

void picture_render(unsigned char *rgb)
{
    if (board_shows())
        render_board(rgb);
    else if (machine_get()->pc98 && pc98_model()->graph_on &&
             pc98_model_256_colour_mode())
        render_pc98(rgb);
    else
        memset(rgb, 0, PICTURE_BYTES);
}
