#include "driver/prompt.h"

#include "driver/run.h"
#include "driver/run_state.h"
#include "driver/texts.h"
#include "platform/kit.h"

#include <stdio.h>

enum { KEY_BEL = 0x07, KEY_SAVE_RESULT = 1, KEY_CODE_ONE = 256 };

static void abort_on_escape(int key)
{
    if (key == KIT_KEY_ESC)
        finish_run(text_get(TEXT_ABORT), EXIT_STATUS_OK);
}

/* Keys typed while the image was drawn do not answer the prompt; an ESC
 * among them still ends the run. */
static void drop_waiting_keys(void)
{
    int key;
    while ((key = kit_inkey()) >= 0)
        abort_on_escape(key);
}

static int wait_for_key(void)
{
    int key;
    while ((key = kit_inkey()) < 0)
        if (kit_key_wait_idle() < 0) /* no key can ever come: stop cleanly */
            finish_run(text_get(TEXT_ABORT), EXIT_STATUS_OK);
    return key;
}

int key_prompt(void)
{
    int result = 0;
    abort_on_escape(kit_inkey());
    if (key_wait) {
        drop_waiting_keys();
        if (key_beep) {
            fputc(KEY_BEL, stdout);
            fflush(stdout);
        }
        result = wait_for_key();
    }
    abort_on_escape(result);
    if (result == 'S' || result == 's')
        return KEY_SAVE_RESULT;
    /* Code 1 (Ctrl-A) must not read as S. */
    return result == KEY_SAVE_RESULT ? KEY_CODE_ONE : result;
}
