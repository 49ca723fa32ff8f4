/* Controls of the host's output files (tests). */
#ifndef GRELVO_PLATFORM_HOST_DOS_PROGRAM_H
#define GRELVO_PLATFORM_HOST_DOS_PROGRAM_H

/* Whether an output file may be made without a name and linked in when it
 * is complete (on by default where the file system can); off, every file
 * takes the way of the file systems that cannot: a temporary name beside
 * its own, renamed. */
void output_files_use_unnamed(int enabled);

#endif
