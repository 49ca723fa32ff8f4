/* The kit's random generator. */
#include "platform/model/random_kit.h"

#include "platform/kit.h"

#include <stdint.h>
#include <stdlib.h>

static uint32_t random_state = 1;

int kit_random(void)
{
    // Unsigned arithmetic wraps at 32 bits. From state 1 the next state is 22695478, which returns
    // 346.
    random_state = random_state * 22695477u + 1u;
    return (int)((random_state >> 16) & 0x7FFF);
}

void kit_random_reset(void)
{
    random_state = 1;
}
