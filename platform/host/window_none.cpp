/* A build without SDL2: there is never a window, so the default machine is
 * none and every run without GRELVO_MACHINE converts. */
#include "platform/model/window.h"

#include <stdlib.h>

int window_available(void)
{
    return 0;
}

const char *window_unavailable_reason(void)
{
    const char *x11 = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    if ((x11 && *x11) || (wayland && *wayland))
        return "this grelvo was built without SDL2 (libsdl2-dev)";
    return 0;
}

void window_follow_picture(void)
{
}

void window_set_title(const char *)
{
}
