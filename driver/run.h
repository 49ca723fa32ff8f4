/* The run driver: start-up, the file loop (expand_pattern), per-file
 * dispatch (process_file) and the one way out of the program. */
#ifndef GRELVO_DRIVER_RUN_H
#define GRELVO_DRIVER_RUN_H

/* The whole run, from the command line; never returns. */
void run_program(int argc, char **argv);
/* Prints message (null: nothing) and a line feed, restores the screen,
 * gives back EMS and ends the process with status. Never returns. */
void finish_run(const char *message, int status);

#endif
