/* The run driver: start-up, the file loop, per-file dispatch and the one
 * way out of the program. */
#ifndef GRELVO_DRIVER_RUN_H
#define GRELVO_DRIVER_RUN_H

/* The whole run, from the command line; never returns. */
void run_program(int argc, char **argv);
void expand_pattern(const char *pattern);
int process_file(const char *path);
/* Prints message (null: nothing) and a line feed, restores the screen,
 * gives back EMS and ends the process with status. Never returns. */
void finish_run(const char *message, int status);

#endif
