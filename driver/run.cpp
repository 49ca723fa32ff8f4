/* The run driver: the one entry and the one exit of the program. */
#include "driver/run.h"

#include "cache/input_cache.h"
#include "display/display_setup.h"
#include "driver/long_options.h"
#include "driver/run_state.h"
#include "driver/texts.h"
#include "driver/version.h"
#include "image/file_search.h"
#include "image/output_names.h"
#include "image/pack_scanner.h"
#include "image/tim_reader.h"
#include "platform/dos.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static struct dos_find_record find_record;
/* Files found that could not be opened, and patterns that name no file:
 * the run goes on, and ends with the error status. */
static int run_errors;

/* The longest output directory that still leaves room for a file name. */
enum { OUT_DIR_MAX = OUT_PATH_SIZE - DOS_NAME_SIZE - 16 };

void finish_run(const char *message, int status)
{
    if (message)
        fputs(message, stdout);
    fputc('\n', stdout);
    dos_console_line(0);
    display_close();
    cache_release();
    exit(status);
}

static void finish_with_usage(int status)
{
    finish_run(text_get(TEXT_USAGE), status);
}

static void directory_not_found(const char *directory, int too_long)
{
    dos_report(DOS_REPORT_DIRECTORY_NOT_FOUND, directory, -1, (unsigned long)too_long);
    finish_run(text_get(TEXT_DIR_NOT_FOUND), EXIT_STATUS_ERROR);
}

static int ascii_equal_nocase(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (dos_ascii_lower(*a) != dos_ascii_lower(*b))
            return 0;
    return *a == *b;
}

/* The one option, looked up by its second character. */
static void apply_option(const char *option)
{
    switch (option[1]) {
    case 'B': case 'b': key_beep = 0; break;
    case 'C': case 'c': display_kind = DISPLAY_NONE; break;
    case 'K': case 'k': key_wait = 0; break;
    default:
        dos_report(DOS_REPORT_BAD_OPTION, option, -1, 0);
        finish_with_usage(EXIT_STATUS_ERROR);
    }
}

/* out_path becomes the directory ending in its separator, or a bare drive. */
static void settle_output_directory(const char *directory)
{
    size_t length = strlen(directory);
    if (length == 0 || length > OUT_DIR_MAX)
        directory_not_found(directory, length > 0);
    memcpy(out_path, directory, length + 1);
    if (dos_uses_drive_letters() && out_path[length - 1] == ':') {
        if (length != 2)
            directory_not_found(directory, 0);
        return;
    }
    if (dos_is_separator(out_path[length - 1]))
        out_path[--length] = 0;
    if (length == 0) {
        /* The root folder: it always exists. */
        out_path[0] = DOS_SEPARATOR;
        out_path[1] = 0;
        return;
    }
    int drive_root = dos_uses_drive_letters() && out_path[length - 1] == ':';
    if (!drive_root && dos_find_first(out_path, DOS_FIND_DIRS, &find_record) != 0)
        directory_not_found(directory, 0);
    out_path[length] = DOS_SEPARATOR;
    out_path[length + 1] = 0;
}

/* A pattern with wildcards that matches nothing ends the run as usual; a
 * name without them that names no file is a mistake the user must hear
 * of. */
static void pattern_found_nothing(const char *pattern)
{
    if (!DOS_UNIX_COMMAND_LINE)
        return; /* on DOS both end as a run that matches nothing */
    int wildcards = strchr(pattern, '*') || strchr(pattern, '?');
    dos_report(wildcards ? DOS_REPORT_NO_MATCH : DOS_REPORT_NO_SUCH_FILE, pattern, -1, 0);
    if (!wildcards)
        run_errors++;
}

static int read_file_as_named(const char *path)
{
    if (DOS_LONG_OPTIONS && scan_files)
        return search_file(path);
    if (ascii_equal_nocase(in_name, "face") && ascii_equal_nocase(in_ext, ".pac"))
        return scan_pack(path);
    if (ascii_equal_nocase(in_ext, ".tim"))
        return open_tim_file(path);
    /* With tab stops every 8 columns the message starts in column 16. */
    if (strlen(in_name) + strlen(in_ext) < 8)
        fputc('\t', stdout);
    fputs(text_get(TEXT_UNSUPPORTED), stdout);
    dos_report(DOS_REPORT_NOT_READ, path, -1, 0);
    return 0;
}

/* Reads one file as its name decides and prints its console line; always
 * gives 0 (a file that cannot be opened is counted for the exit status). */
static int process_file(const char *path)
{
    dos_split_path(path, in_drive, in_dir, in_name, in_ext);
    printf("%s%s", in_name, in_ext);
    fflush(stdout);
    dos_console_line(1);
    make_output_name(-1);
    if (read_file_as_named(path) != 0) {
        dos_report(DOS_REPORT_INPUT_NOT_OPENED, path, -1, 0);
        fputs(text_get(TEXT_CANNOT_READ_INPUT), stdout);
        run_errors++;
    }
    fputc('\n', stdout);
    dos_console_line(0);
    return 0;
}

/* Hands every file that matches pattern to process_file, in the order the
 * directory search finds them. */
static void expand_pattern(const char *pattern)
{
    if (dos_split_path(pattern, in_drive, in_dir, in_name, in_ext) != 0) {
        pattern_found_nothing(pattern); /* too long for any name */
        return;
    }
    static char path[DOS_DRIVE_SIZE + DOS_DIR_SIZE + DOS_FOUND_SIZE];
    /* process_file splits each path again; keep the pattern's own parts. */
    static char drive[DOS_DRIVE_SIZE];
    static char dir[DOS_DIR_SIZE];
    strcpy(drive, in_drive);
    strcpy(dir, in_dir);
    int found = dos_find_first(pattern, DOS_FIND_FILES, &find_record);
    if (found != 0)
        pattern_found_nothing(pattern);
    while (found == 0) {
        snprintf(path, sizeof path, "%s%s%s", drive, dir, find_record.name);
        process_file(path);
        found = dos_find_next(&find_record);
    }
}

/* --help and --version, as the first argument: the usage text, or the
 * banner and the version line, and a normal end. */
static void answer_help_and_version(const char *argument)
{
    if (strcmp(argument, "--help") == 0)
        finish_with_usage(EXIT_STATUS_OK);
    if (strcmp(argument, "--version") == 0)
        finish_run(GRELVO_VERSION_LINE, EXIT_STATUS_OK);
}

void run_program(int argc, char **argv)
{
    cache_release();
    fputs(text_get(TEXT_BANNER), stdout);
    fputc('\n', stdout);
    if (argc < 2)
        finish_with_usage(EXIT_STATUS_OK);
    if (DOS_LONG_OPTIONS) {
        int taken = take_long_options(argc, argv);
        argv += taken;
        argc -= taken;
        if (argc < 2) { /* long options and no file name */
            dos_report(DOS_REPORT_NO_PATTERN, argv[0], -1, 0);
            finish_with_usage(EXIT_STATUS_ERROR);
        }
    }
    if (DOS_UNIX_COMMAND_LINE)
        answer_help_and_version(argv[1]);
    if (dos_is_option_prefix(argv[1][0])) {
        apply_option(argv[1]);
        argv++;
        argc--;
        if (argc < 2) { /* an option and no file name */
            dos_report(DOS_REPORT_NO_PATTERN, argv[0], -1, 0);
            finish_with_usage(EXIT_STATUS_ERROR);
        }
    }
    if (DOS_UNIX_COMMAND_LINE && argc > 3) {
        /* Most often a pattern the shell has expanded. */
        dos_report(DOS_REPORT_TOO_MANY_ARGUMENTS, NULL, -1, (unsigned long)(argc - 1));
        finish_with_usage(EXIT_STATUS_ERROR);
    }
    if (display_kind != DISPLAY_NONE)
        display_kind = display_open();
    if (display_kind == DISPLAY_NONE) {
        key_wait = 0;
        save_mode = 1;
    }
    if (argc > 2)
        settle_output_directory(argv[2]);
    else
        strcpy(out_path, DOS_DEFAULT_DIR);
    expand_pattern(argv[1]);
    finish_run(NULL, run_errors ? EXIT_STATUS_ERROR : EXIT_STATUS_OK);
}
