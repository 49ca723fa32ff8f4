/* The host's program start and the output file being written: an unknown
 * machine named in the environment ends the program before anything is
 * printed; the keys' signal handlers and the terminal's restoration at
 * exit are in place before the run begins. The output file is kept where
 * a second signal can remove it, and among the files this run created. */
#include "platform/dos.h"

#include "platform/host/kit_keys.h"
#include "platform/model/machine.h"
#include "platform/posix/dos_reports.h"

#include <stdlib.h>

void dos_program_start(void)
{
    if (!machine_environment_valid())
        exit(1);
    keys_start();
}

void dos_output_file(const char *path)
{
    keys_output_file(path);
    if (path)
        written_files_add(path);
}

/* A terminal or a window never waits on a save: nothing to give way to. */
void dos_output_block(void)
{
}
