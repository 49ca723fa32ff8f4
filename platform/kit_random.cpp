/* kit_random: the same arithmetic, and so the same numbers, on every
 * platform; the DOS build compiles this file as the host builds do. */
#include "platform/kit_random.h"

#include "platform/kit.h"

#include <stdint.h>

static uint32_t random_state = 1;

int kit_random(void)
{
    random_state = kit_random_next(random_state);
    return kit_random_number(random_state);
}

uint32_t kit_random_take(void)
{
    return random_state;
}

void kit_random_put(uint32_t state)
{
    random_state = state;
}

/* A draw is the map x -> m x + i; count of them, one map of the same
 * form, is made of the maps of 1, 2, 4, ... draws (each the one before
 * applied twice: m x + i twice is m m x + m i + i) for the bits of count. */
void kit_random_skip(unsigned long count)
{
    uint32_t multiplier = kit_random_next(1u) - 1u, increment = kit_random_next(0u);
    uint32_t skip_multiplier = 1u, skip_increment = 0u;
    for (; count > 0; count >>= 1) {
        if (count & 1) {
            skip_multiplier *= multiplier;
            skip_increment = skip_increment * multiplier + increment;
        }
        increment = increment * multiplier + increment;
        multiplier *= multiplier;
    }
    random_state = random_state * skip_multiplier + skip_increment;
}

void kit_random_reset(void)
{
    random_state = 1;
}
