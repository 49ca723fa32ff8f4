/* Controls of the host's output files (tests, and the round trip). */
#ifndef GRELVO_PLATFORM_HOST_DOS_PROGRAM_H
#define GRELVO_PLATFORM_HOST_DOS_PROGRAM_H

/* How output files are made: without a name and linked in when complete
 * where the file system can, else under a temporary name beside their own
 * and renamed (the default); always the second way; or in place under
 * their own names from the start, for the fuzz targets, whose outputs are
 * counting streams that stand in for files. */
enum output_files_way { OUTPUT_FILES_UNNAMED, OUTPUT_FILES_TEMPORARY, OUTPUT_FILES_IN_PLACE };
void output_files_use(enum output_files_way way);

/* Whether a file that replaces one may be written in place from the start
 * where its folder takes no new name, as cp writes it (1, the start); 0
 * for a file that is still read while its replacement is written
 * (--put-back --in-place), which must not be cut short first: the open
 * fails instead (EACCES, the folder's refusal). */
void output_files_in_place_allowed(int allowed);

#endif
