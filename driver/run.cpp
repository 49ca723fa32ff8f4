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
#include "image/tim_alpha.h"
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
    dos_program_end(status);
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

/* out_path becomes the directory ending in its separator, or a bare drive.
 * The last of several names must be a folder: a file there is most often
 * a name given without the folder after it. */
static void settle_output_directory(const char *directory, int several)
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
    if (several && !dos_is_folder(out_path)) {
        dos_report(DOS_REPORT_NOT_A_FOLDER, directory, -1, 0);
        finish_run(text_get(TEXT_DIR_NOT_FOUND), EXIT_STATUS_ERROR);
    }
    out_path[length] = DOS_SEPARATOR;
    out_path[length + 1] = 0;
}

/* A pattern with wildcards that matches nothing ends the run as usual; a
 * name without them that names no file, and a folder that cannot be
 * searched, are mistakes the user must hear of. */
static void pattern_found_nothing(const char *pattern, int found)
{
    if (!DOS_UNIX_COMMAND_LINE)
        return; /* on DOS all end as a run that matches nothing */
    int wildcards = strchr(pattern, '*') || strchr(pattern, '?');
    if (!wildcards)
        dos_report(DOS_REPORT_NO_SUCH_FILE, pattern, -1, 0);
    else if (found == DOS_FIND_UNSEARCHABLE)
        dos_report(DOS_REPORT_FOLDER_NOT_SEARCHED, pattern, -1, 0);
    else
        dos_report(DOS_REPORT_NO_MATCH, pattern, -1, 0);
    if (!wildcards || found == DOS_FIND_UNSEARCHABLE)
        run_errors++;
}

static int read_file_as_named(const char *path)
{
    if (DOS_UNIX_COMMAND_LINE && scan_files)
        return search_file(path);
    int any_name = DOS_UNIX_COMMAND_LINE && pack_any_name;
    if ((any_name || ascii_equal_nocase(in_name, "face")) && ascii_equal_nocase(in_ext, ".pac"))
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
 * gives 0 (a file that cannot be opened, or whose search a read error
 * ended, is counted for the exit status). */
static int process_file(const char *path)
{
    dos_split_path(path, in_drive, in_dir, in_name, in_ext);
    printf("%s%s", in_name, in_ext);
    fflush(stdout);
    dos_console_line(1);
    make_output_name(-1);
    int read = read_file_as_named(path);
    if (DOS_UNIX_COMMAND_LINE && read > 0) {
        run_errors++; /* a search that a read error ended: it said why */
    } else if (read != 0) {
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
        pattern_found_nothing(pattern, -1); /* too long for any name */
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
        pattern_found_nothing(pattern, found);
    while (found == 0) {
        snprintf(path, sizeof path, "%s%s%s", drive, dir, find_record.name);
        process_file(path);
        found = dos_find_next(&find_record);
    }
}

/* What the long options asked for that ends the run after the banner:
 * --version, or an argument that is not a long option, lacks its value or
 * has one the option does not take (the usage text, as for an unknown
 * option). */
static void answer_long_options(const struct long_options *options)
{
    if (options->refused) {
        dos_report(options->refusal, options->refused, -1, 0);
        finish_with_usage(EXIT_STATUS_ERROR);
    }
    if (options->version_wanted)
        finish_run(GRELVO_VERSION_LINE, EXIT_STATUS_OK);
    if (options->alpha != -1 && !options->png_wanted) {
        dos_report(DOS_REPORT_ALPHA_WITHOUT_PNG, "--alpha", -1, 0);
        finish_with_usage(EXIT_STATUS_ERROR);
    }
    /* A PNG file's alpha is black's unless asked otherwise; a BMP file has
     * none. */
    int alpha = options->alpha != -1 ? options->alpha : TIM_ALPHA_BLACK;
    if (options->png_wanted && dos_output_choose_png(alpha != TIM_ALPHA_NONE) != 0) {
        dos_report(DOS_REPORT_PNG_NOT_HERE, "--png", -1, 0);
        finish_with_usage(EXIT_STATUS_ERROR);
    }
    if (options->png_wanted)
        output_alpha = alpha;
}

/* The one option, when the first argument left is one, and a "--" after
 * it: the index of the first name. An option without a name after it
 * prints the usage text. */
static int take_the_option(int argc, char **argv, const struct long_options *options)
{
    int first = options->next;
    if (!options->options_ended && first < argc && dos_is_option_prefix(argv[first][0])) {
        apply_option(argv[first++]);
        if (DOS_UNIX_COMMAND_LINE && first < argc && strcmp(argv[first], "--") == 0)
            first++;
    }
    if (first >= argc) {
        dos_report(DOS_REPORT_NO_PATTERN, argv[first - 1], -1, 0);
        finish_with_usage(EXIT_STATUS_ERROR);
    }
    return first;
}

/* The names to read and the output folder. One or two arguments: a
 * pattern and the folder. Where the command line is a Unix tool's,
 * several names before the folder, as cp takes them, or every argument a
 * name after --target-directory; DOS ignores what follows the folder. */
struct names_and_folder {
    int first, count;
    const char *folder; /* null: the current folder */
    int several;        /* the folder came after several names, or first */
};

static void find_names_and_folder(int argc, char **argv, int first, const char *target,
                                  struct names_and_folder *found)
{
    found->first = first;
    found->count = argc - first;
    found->folder = target;
    found->several = target != 0;
    if (target)
        return;
    if (DOS_UNIX_COMMAND_LINE && found->count > 2) {
        found->folder = argv[argc - 1];
        found->count--;
        found->several = 1;
    } else if (found->count > 1) {
        found->folder = argv[first + 1];
        found->count = 1;
    }
}

void run_program(int argc, char **argv)
{
    cache_release();
    struct long_options options = {1, 0, 0, 0, -1, 0, 0, DOS_REPORT_BAD_OPTION, 0};
    if (DOS_UNIX_COMMAND_LINE)
        long_options_read(argc, argv, &options); /* -h and --help end here */
    if (DOS_UNIX_COMMAND_LINE && options.round_trip) {
        /* A command line of its own, without the banner or a screen. */
        int status = dos_round_trip(argc - options.round_trip, argv + options.round_trip);
        dos_program_end(status < 0 ? EXIT_STATUS_ERROR : status);
    }
    fputs(text_get(TEXT_BANNER), stdout);
    fputc('\n', stdout);
    if (argc < 2)
        finish_with_usage(EXIT_STATUS_OK);
    if (DOS_UNIX_COMMAND_LINE)
        answer_long_options(&options);
    struct names_and_folder names;
    find_names_and_folder(argc, argv, take_the_option(argc, argv, &options),
                          options.target_directory, &names);
    int converter_asked = display_kind == DISPLAY_NONE;
    if (!converter_asked)
        display_kind = display_open();
    if (display_kind == DISPLAY_NONE) {
        key_wait = 0;
        save_mode = 1;
    }
    if (names.folder)
        settle_output_directory(names.folder, names.several);
    else
        strcpy(out_path, DOS_DEFAULT_DIR);
    if (display_kind == DISPLAY_NONE && !converter_asked)
        dos_report(DOS_REPORT_CONVERTING_WITHOUT_DISPLAY, names.folder, -1, 0);
    for (int i = 0; i < names.count; i++)
        expand_pattern(argv[names.first + i]);
    finish_run(NULL, run_errors ? EXIT_STATUS_ERROR : EXIT_STATUS_OK);
}
