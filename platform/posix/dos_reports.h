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
/* The folder of path, an output file, takes a name with its ASCII
 * letters' case turned for the same file: from now on a name written
 * there is written in any case, and a file completed there
 * (written_files_complete) is known by its identity too, so that names
 * the folder folds otherwise (beyond ASCII) meet as well. */
void written_files_fold(const char *path);
/* The file path names is complete. */
void written_files_complete(const char *path);

/* Whether reports reach standard error (on by default; tests and fuzz
 * targets, which read thousands of files that give no image, turn it
 * off). */
void reports_use_stderr(int enabled);

/* Where the reports go instead of standard error: the web page takes each
 * one with its fields, to show it by its kind and in its own language. A
 * report made while the console's line is open reaches the sink at the
 * line's end, as its line reaches standard error. */
struct report_sink {
    /* One report: its id (-1 for a line of report_line, which has none),
     * path, offset, value and second as dos_report and dos_report_counts
     * had them, error the errno of the failed call (0 for none), and the
     * English line that standard error would get, without its line feed. */
    void (*report)(int id, const char *path, double offset, unsigned long value,
                   unsigned long second, int error, const char *line);
    /* The console's line of a file has ended (a file is done). */
    void (*line_ended)(void);
};

/* Sends the reports to sink from now on (null: to standard error). */
void reports_use_sink(const struct report_sink *sink);

/* A prompt has begun to wait for a key: the window's title says what the
 * keys do until the title next changes. */
void reports_prompt_waits(void);

/* Forgets held lines, the open line and the files written (tests). */
void reports_reset(void);

#endif
