/* kit_random: the same arithmetic, and so the same numbers, on every
 * platform; the DOS build compiles this file as the host builds do. */
#include "platform/kit_random.h"

#include "platform/kit.h"

#include <stdint.h>

static uint32_t random_state = 1;

int kit_random(void)
{
    random_state = random_state * 22695477u + 1u;
    return (int)((random_state >> 16) & 0x7FFF);
}

void kit_random_reset(void)
{
    random_state = 1;
}
