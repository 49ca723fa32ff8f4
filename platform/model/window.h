/* The viewer of the modelled screen, which the machine choice asks for;
 * each platform provides one. On Linux (platform/host) it is the window on
 * a desktop that shows the modelled PC-98 screen (SDL2).
 *
 * It opens at the first change of the picture after window_follow_picture,
 * so a run that shows nothing (a converter run, a machine without a
 * screen) never opens one. While rows are drawn it is refreshed at most
 * every 30 ms; while a prompt waits, its pump (platform/host/kit_keys.h) refreshes it at
 * once and turns its keys into kit_inkey keys. Closing it reads as ESC.
 * Builds without SDL2 have no window: window_available gives 0. */
#ifndef GRELVO_PLATFORM_MODEL_WINDOW_H
#define GRELVO_PLATFORM_MODEL_WINDOW_H

/* 1 when a window can be opened here: DISPLAY or WAYLAND_DISPLAY is set
 * and SDL's video starts on that display (its X11 or Wayland driver, never
 * an off-screen one). Asked once; later calls give the same answer. */
int window_available(void);

/* Why no window can be opened although a display is named (DISPLAY or
 * WAYLAND_DISPLAY set): a reason in English; null when a window can be
 * opened or none was asked for. Valid after window_available. */
const char *window_unavailable_reason(void);

/* From now on the first change of the picture opens the window (when one
 * is available). */
void window_follow_picture(void);

/* The window's title, now or when it opens. */
void window_set_title(const char *title);

#endif
