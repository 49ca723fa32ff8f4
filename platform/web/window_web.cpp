/* The page's canvas as the viewer of the modelled screen. The run draws
 * without pause between two looks for a key, so the picture is handed on
 * only when the run gives way (web_yield): it is rendered then, from the
 * models' state, once for each change, and the worker sends it to the
 * page's canvas. */
#include "platform/model/window.h"

#include "platform/model/picture.h"
#include "platform/web/web.h"

#include <emscripten.h>

enum { RGBA_BYTES = PICTURE_WIDTH * PICTURE_HEIGHT * 4 };

static unsigned char rgb[PICTURE_BYTES];
static unsigned char rgba[RGBA_BYTES];
static int following = 0;

/* Module.onPicture(address): the worker sends the 640x480 RGBA picture at
 * that address of the module's memory to the page's canvas. */
EM_JS(void, page_show_picture, (const unsigned char *pixels), {
    if (Module.onPicture)
        Module.onPicture(pixels);
});

int window_available(void)
{
    return 1;
}

/* The page always has its canvas. */
const char *window_unavailable_reason(void)
{
    return 0;
}

void window_follow_picture(void)
{
    following = 1;
}

/* Module.onTitle(title): the page's title names the image shown, as the
 * Linux window's does. */
EM_JS(void, page_set_title, (const char *title), {
    if (Module.onTitle)
        Module.onTitle(UTF8ToString(title));
});

void window_set_title(const char *title)
{
    page_set_title(title);
}

void web_present_picture(int force)
{
    if (!following || (!force && !picture_dirty))
        return;
    picture_dirty = 0;
    picture_render(rgb);
    for (int i = 0, o = 0; i < PICTURE_BYTES; i += 3, o += 4) {
        rgba[o] = rgb[i];
        rgba[o + 1] = rgb[i + 1];
        rgba[o + 2] = rgb[i + 2];
        rgba[o + 3] = 0xFF;
    }
    page_show_picture(rgba);
}

void web_yield(int ms)
{
    web_present_picture(0);
#if GRELVO_WEB_YIELDS
    emscripten_sleep(ms);
#else
    (void)ms; /* a build without ASYNCIFY, for measuring: it never yields */
#endif
}
