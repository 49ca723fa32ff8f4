/* Every module of the program back to its start values, as at the start of
 * a run: for tests, fuzz targets and benchmarks that run the core many
 * times in one process. */
#ifndef GRELVO_TESTS_SUPPORT_RUN_RESET_H
#define GRELVO_TESTS_SUPPORT_RUN_RESET_H

/* Each module's own reset: the run state, the display, the cache, EMS, the
 * picture, keys, the reports and the random generator; standard input
 * gives no keys and nothing goes to standard error. Then the run is made a
 * converter run (display kind 0, no waiting, save everything). */
void reset_converter_run(void);

#endif
