/* The desktop window of the modelled screen, through SDL2's window surface
 * (no GPU renderer: a 640x480 picture blitted by the CPU is cheap and
 * pixel-exact). The picture is drawn at the largest whole scale that fits
 * the window, centred, so it stays pixel-exact when the window is resized. */
#include "platform/model/window.h"

#include "platform/host/kit_keys.h"
#include "platform/model/key_queue.h"
#include "platform/model/picture.h"
#include "platform/posix/dos_reports.h"
#include "platform/kit.h"

#include <SDL.h>
#include <dlfcn.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

/* SDL2 is loaded when a window may be wanted, not at the start of every
 * run: its libraries (X11, Wayland, sound, D-Bus: fifty of them) cost a
 * converter run a few milliseconds and megabytes for nothing. The calls
 * used are looked up by name; a machine without the library has no
 * window, as a build without SDL2 has none. */
#define GRELVO_SDL_CALLS(X) \
    X(CreateRGBSurfaceWithFormatFrom) \
    X(CreateWindow) \
    X(DestroyWindow) \
    X(FillRect) \
    X(GetCurrentVideoDriver) \
    X(GetError) \
    X(GetTicks) \
    X(GetWindowSurface) \
    X(InitSubSystem) \
    X(MapRGB) \
    X(PollEvent) \
    X(QuitSubSystem) \
    X(SetHint) \
    X(SetWindowMinimumSize) \
    X(SetWindowTitle) \
    X(StartTextInput) \
    X(UpdateWindowSurface) \
    X(UpperBlit) \
    X(UpperBlitScaled) \
    X(WaitEventTimeout)

struct sdl_calls {
#define GRELVO_SDL_MEMBER(name) decltype(&SDL_##name) name;
    GRELVO_SDL_CALLS(GRELVO_SDL_MEMBER)
#undef GRELVO_SDL_MEMBER
};

sdl_calls sdl;

/* Why there is no window, for the user (window_unavailable_reason). */
char unavailable[512];

void set_unavailable(const char *what, const char *detail)
{
    snprintf(unavailable, sizeof unavailable, "%s%s%s", what, detail && *detail ? ": " : "",
             detail ? detail : "");
}

/* Loads SDL2 and finds its calls: 0, or -1 (with the reason kept) when it
 * cannot. */
int load_sdl(void)
{
    void *library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        set_unavailable("cannot load SDL2 (Debian: libsdl2-2.0-0)", dlerror());
        return -1;
    }
    bool complete = true;
#define GRELVO_SDL_LOOKUP(name) \
    sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(library, "SDL_" #name)); \
    complete = complete && sdl.name;
    GRELVO_SDL_CALLS(GRELVO_SDL_LOOKUP)
#undef GRELVO_SDL_LOOKUP
    if (!complete) {
        dlclose(library); /* another SDL2 than this build knows: no window */
        set_unavailable("the SDL2 found lacks calls this grelvo needs", 0);
    }
    return complete ? 0 : -1;
}

enum { REFRESH_MS = 30, KEY_ENTER = 0x0D, KEY_BACKSPACE = 0x08, KEY_TAB = 0x09 };

int video_ready = -1;       /* -1: not asked yet */
SDL_Window *window;
bool window_failed;         /* could not open, or closed by the user: stays shut */
SDL_Surface *picture_surface;
unsigned char picture[PICTURE_BYTES];
Uint32 last_refresh;
char title[512] = "grelvo";

/* The SDL drivers of the displays the environment names, or 0. SDL would
 * otherwise fall back to its off-screen driver, whose window no one sees
 * and whose prompts no key ever answers. */
const char *named_display_drivers(void)
{
    const char *x11 = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    bool has_x11 = x11 && *x11, has_wayland = wayland && *wayland;
    if (has_x11 && has_wayland)
        return "x11,wayland";
    return has_x11 ? "x11" : has_wayland ? "wayland" : 0;
}

/* "cannot reach the display DISPLAY=:1", for the reason of a failure. */
const char *named_displays(void)
{
    static char text[256];
    const char *x11 = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    snprintf(text, sizeof text, "cannot reach the display %s%s%s%s%s",
             x11 && *x11 ? "DISPLAY=" : "", x11 && *x11 ? x11 : "",
             x11 && *x11 && wayland && *wayland ? " or " : "",
             wayland && *wayland ? "WAYLAND_DISPLAY=" : "", wayland && *wayland ? wayland : "");
    return text;
}

bool on_a_desktop_driver(void)
{
    const char *driver = sdl.GetCurrentVideoDriver();
    return driver && (strcmp(driver, "x11") == 0 || strcmp(driver, "wayland") == 0);
}

void shut_window(void)
{
    if (window)
        sdl.DestroyWindow(window);
    window = 0;
    window_failed = true;
    keys_set_window_pump(0);
}

/* At exit only the window goes. SDL_Quit is not called: it would unload
 * the libraries SDL opened at run time (X11, D-Bus) while they still hold
 * memory, which the leak checker of sanitised builds then reports as lost;
 * the process ending closes the display connection in any case. */
void shut_window_at_exit(void)
{
    if (window)
        sdl.DestroyWindow(window);
    window = 0;
}

/* The largest whole scale at which 640x480 fits, at least 1. */
SDL_Rect picture_place(const SDL_Surface *target)
{
    int scale_x = target->w / PICTURE_WIDTH, scale_y = target->h / PICTURE_HEIGHT;
    int scale = scale_x < scale_y ? scale_x : scale_y;
    if (scale < 1)
        scale = 1;
    SDL_Rect place;
    place.w = PICTURE_WIDTH * scale;
    place.h = PICTURE_HEIGHT * scale;
    place.x = (target->w - place.w) / 2;
    place.y = (target->h - place.h) / 2;
    return place;
}

void refresh(void)
{
    SDL_Surface *target = sdl.GetWindowSurface(window);
    if (!target)
        return;
    picture_dirty = 0;
    picture_render(picture);
    SDL_Rect place = picture_place(target);
    if (place.x > 0 || place.y > 0)
        sdl.FillRect(target, 0, sdl.MapRGB(target->format, 0, 0, 0));
    if (place.w == PICTURE_WIDTH)
        sdl.UpperBlit(picture_surface, 0, target, &place);
    else
        sdl.UpperBlitScaled(picture_surface, 0, target, &place);
    sdl.UpdateWindowSurface(window);
    last_refresh = sdl.GetTicks();
}

/* A key that gives no character and goes on, as a terminal's escape
 * sequences do: the arrows, Home, End, PgUp, PgDn, Insert, Delete and the
 * F-keys. */
bool moves_on(SDL_Keycode sym)
{
    switch (sym) {
    case SDLK_UP: case SDLK_DOWN: case SDLK_LEFT: case SDLK_RIGHT:
    case SDLK_HOME: case SDLK_END: case SDLK_PAGEUP: case SDLK_PAGEDOWN:
    case SDLK_INSERT: case SDLK_DELETE:
        return true;
    default:
        return (sym >= SDLK_F1 && sym <= SDLK_F12) || (sym >= SDLK_F13 && sym <= SDLK_F24);
    }
}

/* Keys that give no text: ESC, Enter, Backspace, Tab, Ctrl with a letter
 * and the keys of moves_on. Everything printable (S and s told apart by
 * the keyboard layout and Shift) comes as text input. */
int key_of_keydown(const SDL_KeyboardEvent *key)
{
    SDL_Keycode sym = key->keysym.sym;
    switch (sym) {
    case SDLK_ESCAPE: return KIT_KEY_ESC;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KEY_ENTER;
    case SDLK_BACKSPACE: return KEY_BACKSPACE;
    case SDLK_TAB: return KEY_TAB;
    default: break;
    }
    if (moves_on(sym))
        return KEY_OTHER;
    if ((key->keysym.mod & KMOD_CTRL) && sym >= SDLK_a && sym <= SDLK_z)
        return (int)(sym - SDLK_a) + 1;
    return -1;
}

void push_text(const char *text)
{
    /* One key per ASCII character; other characters have no DOS code here. */
    for (const unsigned char *c = (const unsigned char *)text; *c; c++)
        if (*c < 0x80)
            key_queue_push(*c);
}

/* 0, or -1 once the window has been closed. */
int handle_event(const SDL_Event *event)
{
    switch (event->type) {
    case SDL_QUIT:
        key_queue_push(KIT_KEY_ESC);
        return -1;
    case SDL_WINDOWEVENT:
        if (event->window.event == SDL_WINDOWEVENT_CLOSE) {
            key_queue_push(KIT_KEY_ESC);
            return -1;
        }
        if (event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event->window.event == SDL_WINDOWEVENT_EXPOSED)
            picture_dirty = 1;
        return 0;
    case SDL_KEYDOWN: {
        int key = key_of_keydown(&event->key);
        if (key >= 0)
            key_queue_push(key);
        return 0;
    }
    case SDL_TEXTINPUT:
        push_text(event->text.text);
        return 0;
    default:
        return 0;
    }
}

/* Handles the events that have come, after waiting up to timeout_ms for the
 * first: 0, or -1 once the window is closed. */
int handle_events(int timeout_ms)
{
    SDL_Event event;
    int got = timeout_ms > 0 ? sdl.WaitEventTimeout(&event, timeout_ms)
                             : sdl.PollEvent(&event);
    while (got) {
        if (handle_event(&event) != 0)
            return -1;
        got = sdl.PollEvent(&event);
    }
    return 0;
}

/* The prompt's pump: shows the latest picture at once, then rests in SDL's
 * blocking wait, so a waiting prompt costs no processor time. */
int window_pump(int timeout_ms)
{
    if (!window)
        return -1;
    if (picture_dirty)
        refresh();
    if (handle_events(timeout_ms) != 0) {
        shut_window();
        return -1;
    }
    if (picture_dirty)
        refresh();
    return 0;
}

/* Opens the window and hands the prompt its pump: 0, or -1 (SDL's error
 * says why). */
int open_window(void)
{
    picture_surface = sdl.CreateRGBSurfaceWithFormatFrom(
        picture, PICTURE_WIDTH, PICTURE_HEIGHT, 24, PICTURE_WIDTH * 3,
        SDL_PIXELFORMAT_RGB24);
    if (!picture_surface)
        return -1;
    window = sdl.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED,
                              SDL_WINDOWPOS_UNDEFINED, PICTURE_WIDTH,
                              PICTURE_HEIGHT, SDL_WINDOW_RESIZABLE);
    if (!window)
        return -1;
    sdl.SetWindowMinimumSize(window, PICTURE_WIDTH, PICTURE_HEIGHT);
    sdl.StartTextInput();
    keys_set_window_pump(window_pump);
    refresh();
    return 0;
}

/* Every change of the picture comes here, often hundreds of times a row
 * (each palette entry, each row copy), so all but one call in 30 ms do
 * nothing but read the clock. Events are handled at each refresh, so the
 * window answers and an ESC typed while an image is drawn is queued. */
void on_picture_change(void)
{
    if (window_failed)
        return;
    if (!window) {
        if (open_window() != 0) {
            char line[640];
            snprintf(line, sizeof line,
                     "grelvo: cannot open a window: %s; the screen is not shown",
                     sdl.GetError());
            report_line(line);
            shut_window();
        }
        return;
    }
    if (sdl.GetTicks() - last_refresh < REFRESH_MS)
        return;
    refresh();
    if (handle_events(0) != 0)
        shut_window();
}

} // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRELVO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(GRELVO_ADDRESS_SANITIZER)
/* SDL's video start asks D-Bus for the session bus; where there is none (a
 * bare X server, as in CI) libdbus loses the error it built, which is not
 * ours to free. Sanitised builds ignore leaks from inside libdbus. */
extern "C" const char *__lsan_default_suppressions(void)
{
    return "leak:libdbus-1.so\n";
}

extern "C" const char *__lsan_default_options(void)
{
    return "print_suppressions=0";
}
#endif

int window_available(void)
{
    if (video_ready < 0) {
        video_ready = 0;
        const char *drivers = named_display_drivers();
        if (!drivers || load_sdl() != 0)
            return 0;
        /* The host's own handlers turn Ctrl-C into ESC; SDL must not take
         * them over. This is a viewer that may wait for a key for hours:
         * the screen saver and the desktop's compositor stay on. */
        sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        /* The window surface is the X server's own image (shared memory
         * where it can), not a texture: no OpenGL is loaded for a blit. */
        sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        sdl.SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        sdl.SetHint(SDL_HINT_VIDEODRIVER, drivers);
        if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
            set_unavailable(named_displays(), sdl.GetError());
            return 0;
        }
        if (!on_a_desktop_driver()) {
            set_unavailable("SDL2 has no X11 or Wayland video here", 0);
            sdl.QuitSubSystem(SDL_INIT_VIDEO);
            return 0;
        }
        video_ready = 1;
        atexit(shut_window_at_exit);
    }
    return video_ready;
}

const char *window_unavailable_reason(void)
{
    return video_ready == 0 && unavailable[0] ? unavailable : 0;
}

void window_set_title(const char *text)
{
    snprintf(title, sizeof title, "%s", text);
    if (window)
        sdl.SetWindowTitle(window, title);
}

void window_follow_picture(void)
{
    if (window_available())
        picture_dirty_hook = on_picture_change;
}
