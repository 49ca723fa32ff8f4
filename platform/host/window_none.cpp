/* A build without SDL2: there is never a window, so the default machine is
 * none and every run without GRELVO_MACHINE converts. */
#include "platform/model/window.h"

int window_available(void)
{
    return 0;
}

void window_follow_picture(void)
{
}
