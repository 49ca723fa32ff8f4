/*
 * Holds the board's one state, set up by an explicit reset or else by the first ga_model call.
 */
#include "platform/model/ga_model.h"

#include "platform/model/machine.h"

#include <string.h>

static struct ga_model_state state;
static int ready = 0;

void ga_model_reset(void)
{
    memset(&state, 0, sizeof state);
    state.mode = GA_START_MODE;
    ready = 1;
}

struct ga_model_state *ga_model(void)
{
    if (!ready)
        ga_model_reset();
    return &state;
}

int ga_model_present(void)
{
    return machine_get()->ga_board;
}
