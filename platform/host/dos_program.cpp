/* The host's program start and the output file being written: an unknown
 * machine named in the environment ends the program before anything is
 * printed; the keys' signal handlers and the terminal's restoration at
 * exit are in place before the run begins. The output file is kept where
 * a second signal can remove it, and among the files this run created.
 * The program's end flushes standard output, which may fail, and gives a
 * run that a signal ended the signal's own end. */
#include "platform/dos.h"

#include "platform/host/kit_keys.h"
#include "platform/model/machine.h"
#include "platform/posix/dos_reports.h"

#include <errno.h>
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

void dos_program_end(int status)
{
    /* The terminal first: the flush below may wait on a reader. */
    keys_terminal_restore();
    /* What standard output still holds goes now; a failure there, or an
     * earlier one, is the run's failure too. */
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        dos_report(DOS_REPORT_STDOUT_NOT_WRITTEN, NULL, -1, 0);
        status = 1;
    }
    keys_end_by_signal();
    exit(status);
}
