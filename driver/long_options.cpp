/* The long options: one table, read from the start of the command line up
 * to the first argument that is not one (or "--"), and the help that
 * lists them. */
#include "driver/long_options.h"

#include "driver/run_state.h"
#include "image/tim_alpha.h"
#include "platform/dos.h"

#include <stdio.h>
#include <string.h>

/* Takes the option's value into found: 0, or -1 for a value it does not
 * take. */
typedef int (*long_option_take)(struct long_options *found, const char *value);

// One row of the option table. find_long_option matches an argument against name, take_long_option
// fetches a value if takes_value is set and then calls take, and print_help prints shown and help.
// A new option therefore needs only a row and its take function.
struct long_option {
    const char *name;  /* as typed: "--version" */
    // With 0, an argument that adds "=VALUE" matches no row, so "--png=x" is refused as an unknown
    // option.
    int takes_value;   /* 1: --name=VALUE or --name VALUE */
    long_option_take take;
    const char *shown; /* its line in the help: how it is typed, */
    const char *help;  /* and what it does */
};

static void print_help(void);

static int take_help(struct long_options *found, const char *value)
{
    (void)found, (void)value;
    // This happens while the arguments are still being read, so nothing after --help is looked at;
    // an argument refused earlier has already stopped the reading, and no help is printed.
    print_help();
    dos_program_end(EXIT_STATUS_OK);
    return 0;
}

static int take_version(struct long_options *found, const char *value)
{
    (void)value;
    found->version_wanted = 1;
    return 0;
}

static int take_target_directory(struct long_options *found, const char *value)
{
    // Keeps a pointer into argv, not a copy. A repeated option replaces the earlier folder.
    found->target_directory = value;
    return 0;
}

static int take_scan(struct long_options *found, const char *value)
{
    (void)found, (void)value;
    scan_files = 1;
    return 0;
}

static int take_scan_align(struct long_options *found, const char *value)
{
    (void)found;
    // Whole strings are compared, so "04" or "4x" is refused, and the subtraction below can give
    // only 1 or 4.
    if (strcmp(value, "1") != 0 && strcmp(value, "4") != 0)
        return -1;
    scan_align = value[0] - '0';
    return 0;
}

/* A list is a search that shows and saves nothing. */
static int take_list(struct long_options *found, const char *value)
{
    (void)found, (void)value;
    // The run state is changed as soon as the option is read. DISPLAY_NONE is also what -c sets,
    // so run_program opens no display and reports none missing.
    scan_files = 1;
    scan_list = 1;
    display_kind = DISPLAY_NONE;
    dos_list_start();
    return 0;
}

static int take_pack(struct long_options *found, const char *value)
{
    (void)found, (void)value;
    pack_any_name = 1;
    return 0;
}

static int take_png(struct long_options *found, const char *value)
{
    (void)value;
    found->png_wanted = 1;
    return 0;
}

static int take_alpha(struct long_options *found, const char *value)
{
    // A negative result refuses the value. Whether --png was given too is left to the run driver,
    // which checks after all long options are read, so the two may come in either order.
    found->alpha = tim_alpha_named(value);
    return found->alpha >= 0 ? 0 : -1;
}

/* Marked here; long_options_read notes where it stands and stops. */
static int take_round_trip(struct long_options *found, const char *value)
{
    (void)value;
    // Any value but 0 would do as the mark, since a take function is not told the argument's
    // index.
    found->round_trip = -1;
    return 0;
}

// The help lists the rows in this order. Continuation lines in a help text start with 28 spaces,
// the column that print_help's format gives: 2, the 24-wide field, and 2 more.
static const struct long_option long_option_table[] = {
    {"--help", 0, take_help, "-h, --help", "print this help and end"},
    {"--version", 0, take_version, "--version", "print the banner and grelvo's version, and end"},
    {"--target-directory", 1, take_target_directory, "--target-directory=DIR",
     "save into DIR; every argument left is a name"},
    {"--scan", 0, take_scan, "--scan",
     "find TIM images inside every file named,\n"
     "                            whatever it is"},
    {"--scan-align", 1, take_scan_align, "--scan-align=N",
     "search at every byte (1, the default) or at\n"
     "                            every 4-byte boundary only (4)"},
    {"--list", 0, take_list, "--list",
     "search as --scan does, save nothing, and list\n"
     "                            what is found on standard output"},
    {"--png", 0, take_png, "--png", "save PNG files instead of BMP files"},
    {"--alpha", 1, take_alpha, "--alpha=none|black|stp",
     "the PNG files' alpha: black (the default) makes\n"
     "                            colour 0x0000 transparent, stp also colours with\n"
     "                            bit 15 semi-transparent (alpha 254), none opaque"},
    {"--pack", 0, take_pack, "--pack", "read every .pac file as a pack, as face.pac is read"},
    {"--to-tim", 0, take_round_trip, "--to-tim ...",
     "make TIM images of PNG pictures\n"
     "                            (grelvo --to-tim --help)"},
    {"--put-back", 1, take_round_trip, "--put-back=FILE ...",
     "put pictures back into FILE\n"
     "                            (grelvo --put-back FILE --help)"},
};

// The help is in two parts because the table's lines are printed between them; this part ends with
// their heading.
static const char help_head[] =
    "Usage: grelvo [LONG-OPTION]... [-b|-c|-k] [--] PATTERN [OUTDIR]\n"
    "  or:  grelvo [LONG-OPTION]... [-b|-c|-k] [--] NAME... OUTDIR\n"
    "  or:  grelvo --target-directory=OUTDIR [-b|-c|-k] [--] NAME...\n"
    "Show PlayStation TIM images (.tim files and face.pac) on a modelled PC-98\n"
    "screen in a window, and save the one shown as a BMP file when S is pressed.\n"
    "With -c, or where no window can be opened, convert every image at once.\n"
    "\n"
    "PATTERN is a file name; grelvo expands its wildcards * and ? itself (quote\n"
    "it). Several NAMEs (names or patterns, as the shell expands them) are read\n"
    "in the order given, and the last argument is then the output folder.\n"
    "OUTDIR, the folder for the BMP files, must exist; it is the current folder\n"
    "when left out.\n"
    "\n"
    "The option, at most one, after the long options:\n"
    "  -c                        convert: show nothing, save every image\n"
    "  -k                        show every image without waiting for a key\n"
    "  -b                        no bell when waiting for a key\n"
    "  --                        end of the options: what follows is a name\n"
    "Long options, before it:\n";

static const char help_tail[] =
    "\n"
    "Keys while an image is shown: S saves it and goes on to the next image, ESC\n"
    "ends the run, any other key goes on to the next image.\n"
    "\n"
    "Exit status: 0 done, 1 an error, 128+N ended by signal N.\n"
    "Full documentation: man grelvo (docs/grelvo.1 in the sources).\n";

static void print_help(void)
{
    fputs(help_head, stdout);
    for (const struct long_option &option : long_option_table)
        printf("  %-24s  %s\n", option.shown, option.help);
    fputs(help_tail, stdout);
}

/* The table's entry for argument, and where its value starts (after '=')
 * when it is given in the same argument; null when there is no entry. */
static const struct long_option *find_long_option(const char *argument, const char **value)
{
    *value = 0;
    for (const struct long_option &option : long_option_table) {
        size_t length = strlen(option.name);
        // A match here is only a prefix. "--scan-align=4" also passes for "--scan", but the
        // character after it is '-', so both tests below fail and the loop goes on to
        // "--scan-align", whose '=' leaves the value "4".
        if (strncmp(argument, option.name, length) != 0)
            continue;
        if (argument[length] == 0)
            return &option;
        if (argument[length] == '=' && option.takes_value) {
            *value = argument + length + 1;
            return &option;
        }
    }
    // Shortened names are not completed: "--ver" ends here.
    return 0;
}

/* Takes the long option at found->next (with the argument after it, when
 * that is its value): 0, or -1 when it is refused (found->refused). */
static int take_long_option(int argc, char **argv, struct long_options *found)
{
    const char *argument = argv[found->next++];
    const char *value;
    const struct long_option *option = find_long_option(argument, &value);
    if (!option) {
        // The refusal keeps the DOS_REPORT_BAD_OPTION that long_options_read put there.
        found->refused = argument;
        return -1;
    }
    // An empty value after '=' is not null, so "--target-directory=" does not take the next
    // argument as its folder.
    if (option->takes_value && !value) {
        if (found->next >= argc) {
            found->refused = argument;
            found->refusal = DOS_REPORT_OPTION_WITHOUT_VALUE;
            return -1;
        }
        // The next argument is the value whatever it looks like: "--target-directory --png" names
        // a folder "--png" and does not ask for PNG files.
        value = argv[found->next++];
    }
    if (option->take(found, value) != 0) {
        found->refused = argument;
        found->refusal = DOS_REPORT_OPTION_BAD_VALUE;
        return -1;
    }
    return 0;
}

// Sets every field first, so found may come in uninitialised. The answers go two ways: into found,
// and into the run state's variables for the search, list and pack options.
void long_options_read(int argc, char **argv, struct long_options *found)
{
    found->next = 1;
    found->options_ended = 0;
    found->version_wanted = 0;
    found->png_wanted = 0;
    found->alpha = -1;
    found->target_directory = 0;
    found->refused = 0;
    found->refusal = DOS_REPORT_BAD_OPTION;
    found->round_trip = 0;
    while (found->next < argc) {
        const char *argument = argv[found->next];
        // "-h" has one dash, so the test below would end the reading at it; it has to be caught
        // first.
        if (strcmp(argument, "-h") == 0)
            take_help(found, 0);
        // next stays on this argument for the run driver: for "grelvo --png -c a.tim" it is 2, the
        // index of "-c".
        if (strncmp(argument, "--", 2) != 0)
            return;
        if (argument[2] == 0) {
            found->next++;
            // Without this the run driver would take a name that starts with an option prefix as
            // the one option.
            found->options_ended = 1;
            return;
        }
        // Noted before the call, which moves next on by one or two. In "grelvo --png --put-back F
        // x.png", at is 2 while next becomes 4, and the round trip's command line must start at
        // "--put-back" itself.
        int at = found->next;
        if (take_long_option(argc, argv, found) != 0)
            return;
        if (found->round_trip) {
            found->round_trip = at;
            return;
        }
    }
}
