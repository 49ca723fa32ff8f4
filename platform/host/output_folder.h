/* What the host's saves learn of an output folder, once a run: the
 * unfinished files that runs which have ended left there, and whether the
 * folder tells names apart by their case. */
#ifndef GRELVO_PLATFORM_HOST_OUTPUT_FOLDER_H
#define GRELVO_PLATFORM_HOST_OUTPUT_FOLDER_H

#include <string>

/* A temporary name of this process's own in folder (ending in its
 * separator): ".grelvo-PID-N.part", N counting up through the run. */
std::string output_folder_temporary_name(const std::string &folder);

/* Before the first save into folder: removes the temporary files of
 * runs whose process is gone (its id names no process, and no process
 * holds the file's lock), and says how many on standard error. */
void output_folder_tidy(const std::string &folder);

/* After the first file completed in its folder, under path: whether the
 * folder takes that name with its ASCII letters' case turned for the same
 * file (FAT, or a case-insensitive ext4 folder), in which case the names
 * written there are compared as that folder compares them. Asked before
 * the file is recorded as complete (written_files_complete), which then
 * knows it by its identity too. */
void output_folder_probe_case(const char *path);

/* Forgets the folders seen (tests). */
void output_folder_reset(void);

#endif
