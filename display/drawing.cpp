/* Palette images on either screen, and the clearing of what the previous
 * image leaves uncovered. Where images go is display/screen.h's rule. */
#include "display/drawing.h"

#include "display/palette.h"
#include "display/screen.h"
#include "display/vram_rows.h"
#include "driver/run_state.h"
#include "platform/kit.h"

#include <string.h>

/* Larger than the screen, so the first image clears the whole of it. */
int prev_area_width = 640;
int prev_area_height = 512;

void drawing_reset(void)
{
    prev_area_width = 640;
    prev_area_height = 512;
}

static unsigned char fill_row[VRAM_WIDTH];

static void ga_put_rows(int x, int y, int width, int count,
                        const unsigned char *pixels)
{
    /* An empty rectangle would have its corners the wrong way round. */
    if (width <= 0 || count <= 0)
        return;
    kit_ga_put_image(x, y, x + width - 1, y + count - 1, GA_TRANSFER, pixels);
}

void draw_palette_rows(int x, int y, int width, int count,
                       const unsigned char *pixels)
{
    enter_palette_colour_mode();
    if (display_kind == DISPLAY_PC9821)
        vram_put_rows(x, y, width, count, pixels);
    else if (display_kind == DISPLAY_GA1024)
        ga_put_rows(x, y, width, count, pixels);
}

static void fill_area(int x, int y, int width, int count, int colour)
{
    if (display_kind == DISPLAY_PC9821) {
        /* Past column 639 the row writer cuts the row off anyway. */
        if (width > VRAM_WIDTH)
            width = VRAM_WIDTH;
        if (width <= 0)
            return;
        memset(fill_row, colour & 0xFF, (size_t)width);
        for (int i = 0; i < count; i++)
            vram_put_rows(x, y + i, width, 1, fill_row);
    } else if (display_kind == DISPLAY_GA1024) {
        kit_ga_boxfill(x, y, x + width - 1, y + count - 1, (unsigned)colour);
    }
}

static void clear_uncovered(int width, int height)
{
    int pw = prev_area_width;
    int ph = prev_area_height;
    int px = image_left(pw);
    int py = image_top(ph);
    if (display_kind == DISPLAY_GA1024) {
        if (width < pw || height < ph)
            kit_ga_boxfill(px, py, px + pw - 1, py + ph - 1, 0);
        return;
    }
    if (width < pw) {
        fill_area(px, py, pw, ph, 0);
    } else if (height < ph) {
        /* As wide or wider: only bands above and below the new image. The
         * bottom band runs to the previous area's last row; a band of the
         * top band's height would stop one row short of it when both
         * heights are odd. */
        int band = (ph - height + 1) / 2;
        int bottom_band = ph - ph / 2 - height / 2;
        fill_area(px, py, pw, band, 0);
        fill_area(px, SCREEN_CENTRE_Y + height / 2, pw, bottom_band, 0);
    }
}

void prepare_area(int width, int height)
{
    if (display_kind == DISPLAY_PC9821 || display_kind == DISPLAY_GA1024)
        clear_uncovered(width, height);
    prev_area_width = width;
    prev_area_height = height;
}
