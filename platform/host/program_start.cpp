/* The host's program start: an unknown machine named in the environment
 * ends the program before anything is printed; the keys' signal handlers
 * and the terminal's restoration at exit are in place before the run
 * begins. */
#include "platform/dos.h"
#include "platform/host/keys.h"
#include "platform/model/machine.h"

#include <stdlib.h>

void dos_program_start(void)
{
    if (!machine_environment_valid())
        exit(1);
    keys_start();
}
