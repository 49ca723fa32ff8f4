/* The run driver: start-up, the file loop, per-file dispatch and the one
 * way out of the program. */
#ifndef GRELVO_DRIVER_RUN_H
#define GRELVO_DRIVER_RUN_H

/* The whole run, from the command line; never returns. */
void run_program(int argc, char **argv);
/* Hands every file that matches pattern to process_file, in the order the
 * directory search finds them. */
void expand_pattern(const char *pattern);
/* Reads one file as its name decides and prints its console line; always
 * gives 0 (a file that cannot be opened is counted for the exit status). */
int process_file(const char *path);
/* Prints message (null: nothing) and a line feed, restores the screen,
 * gives back EMS and ends the process with status. Never returns. */
void finish_run(const char *message, int status);

#endif
