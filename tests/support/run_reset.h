/* Every module of the program back to its start values, as at the start of
 * a run: for tests, fuzz targets and benchmarks that run the core many
 * times in one process. */
#ifndef GRELVO_TESTS_SUPPORT_RUN_RESET_H
#define GRELVO_TESTS_SUPPORT_RUN_RESET_H

/* The run state, the display, the cache, EMS (present, 2048 pages), keys
 * (none from standard input), the reports (none on standard error, no
 * file written yet) and the random generator; then the run is
 * made a converter run (display kind 0, no waiting, save everything). */
void reset_converter_run(void);

#endif
