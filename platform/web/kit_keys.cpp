/* Keys for kit_inkey in the web page: the page's key presses (and its
 * buttons) join the key queue through web_push_key.
 *
 * The program runs in a worker of the page (run_worker.js). A prompt that
 * waits rests in kit_key_wait_idle, which yields, so that the worker takes
 * the page's messages (keys among them) while nothing happens. A run that
 * does not wait (a converter run, -k) still looks for a key after every
 * save and every image, and a long save passes each block it writes
 * (dos_output_block); there it yields only when it has run for a while,
 * which lets an ESC in and the picture out. */
#include "platform/kit.h"
#include "platform/model/key_queue.h"
#include "platform/web/web.h"

#include <emscripten.h>

enum { WAIT_MS = 20, BUSY_MS_BEFORE_YIELD = 30 };

static int wait_begun = 0;
static double last_yield_ms = 0;

/* Module.onPrompt(): a prompt begins to wait, its picture is on the
 * canvas. */
EM_JS(void, page_prompt_waits, (void), {
    if (Module.onPrompt)
        Module.onPrompt();
});

extern "C" EMSCRIPTEN_KEEPALIVE void web_push_key(int key)
{
    key_queue_push(key);
}

static void yield_for(int ms)
{
    web_yield(ms);
    last_yield_ms = emscripten_get_now();
}

void web_yield_when_busy(void)
{
    if (emscripten_get_now() - last_yield_ms >= BUSY_MS_BEFORE_YIELD)
        yield_for(0);
}

int kit_inkey(void)
{
    web_yield_when_busy();
    int key = key_queue_pop();
    if (key < 0)
        return -1;
    wait_begun = 0;
    return key;
}

int kit_key_wait_idle(void)
{
    if (!wait_begun) {
        wait_begun = 1;
        web_present_picture(1);
        page_prompt_waits();
    }
    if (key_queue_count() == 0)
        yield_for(WAIT_MS);
    return 0;
}
