/* The host's words to its users beyond the console texts: one line for
 * each event on standard error, in English, "grelvo: " first. A line
 * reported while the console's current line is open (a file's name
 * printed, its line feed not yet) waits for its end, so that the two do
 * not run into each other on a terminal. */
#ifndef GRELVO_PLATFORM_POSIX_DOS_REPORTS_H
#define GRELVO_PLATFORM_POSIX_DOS_REPORTS_H

/* One line (without its line feed), "grelvo: " and all. */
void report_line(const char *text);

/* The output files created in this run (dos_output_written). */
void written_files_add(const char *path);

/* Whether reports reach standard error (on by default; tests and fuzz
 * targets, which read thousands of files that give no image, turn it
 * off). */
void reports_use_stderr(int enabled);

/* Forgets held lines, the open line and the files written (tests). */
void reports_reset(void);

#endif
