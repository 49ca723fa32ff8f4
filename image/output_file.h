/* The output files: each one is created, written and closed through these
 * three. A failure ends the run (the console's message; on the host the
 * path and the system's reason on standard error) and removes the file
 * that could not be finished, so no half-written picture is left behind.
 * The platform opens each file and puts it in place once it is complete
 * (dos_output_open, dos_output_done: platform/dos.h). */
#ifndef GRELVO_IMAGE_OUTPUT_FILE_H
#define GRELVO_IMAGE_OUTPUT_FILE_H

#include <stdio.h>

/* Opens out_path for writing, without a stream buffer (the writers hand
 * over whole blocks); ends the run when it cannot be created. */
FILE *create_output(void);
/* Writes count items of size bytes; ends the run when it cannot. */
void write_or_fail(const void *data, unsigned size, unsigned count, FILE *out);
/* Closes out; ends the run when a write fails only now. A file saved on S
 * is reported (the host says where it went). */
void close_output(FILE *out);

#endif
