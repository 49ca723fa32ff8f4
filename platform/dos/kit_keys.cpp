/* The kit's keys on a real machine: direct console input, INT 21h
 * function 06h, which never waits. */
#include "platform/kit.h"

#include "platform/dos/dos_regs.h"

int kit_inkey(void)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x0600;
    r.dx = 0x00FF;
    dos_call(&r);
    if (r.flags & DOS_FLAG_ZERO)
        return -1;
    return r.ax & 0xFF;
}

/* The wait is a plain busy loop on DOS. */
int kit_key_wait_idle(void)
{
    return 0;
}
