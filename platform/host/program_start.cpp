/* The host's program start: the keys' signal handlers and the terminal's
 * restoration at exit are in place before the run begins. */
#include "platform/dos.h"
#include "platform/host/keys.h"

void dos_program_start(void)
{
    keys_start();
}
