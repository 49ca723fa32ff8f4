/* The long options, which come before the one option on the command lines
 * that take them (DOS_UNIX_COMMAND_LINE): --help (and -h), --version,
 * --target-directory, --scan (every file named is searched for TIM images,
 * whatever its name: image/file_search.h), --scan-align (where the search
 * looks), --list (a search that lists what it finds), --png (every image
 * saved is a PNG file instead of a BMP file), --alpha (the PNG files'
 * transparency: image/tim_alpha.h), --pack (every .pac file is read as a
 * pack, whatever its name), --to-tim and --put-back (the round trip
 * between pictures and TIM images, a command line of its own that the
 * rest of the arguments make), and "--", which ends the options. One
 * table holds them with their lines of the help. */
#ifndef GRELVO_DRIVER_LONG_OPTIONS_H
#define GRELVO_DRIVER_LONG_OPTIONS_H

#include "platform/dos.h"

/* What the long options at the start of the command line asked for. */
struct long_options {
    int next;                     /* the first argument they leave */
    int options_ended;            /* "--" ended them: no option follows */
    int version_wanted;           /* --version */
    int png_wanted;               /* --png */
    int alpha;                    /* --alpha: a TIM_ALPHA_ mode; -1 not given */
    const char *target_directory; /* --target-directory: every argument left is a name */
    /* An argument that starts like a long option but is none, a long
     * option without its value or with one it does not take; null when
     * there is none. */
    const char *refused;
    /* Why, as standard error says it: DOS_REPORT_BAD_OPTION (none),
     * DOS_REPORT_OPTION_WITHOUT_VALUE or DOS_REPORT_OPTION_BAD_VALUE. */
    enum dos_report_id refusal;
    /* --to-tim or --put-back: the index of that argument, which with all
     * after it is the round trip's own command line (dos_round_trip); 0
     * when neither was given. */
    int round_trip;
};

/* Reads the long options from argv[1] on, into found. -h and --help print
 * the help on standard output and end the program with status 0; every
 * other answer is the run driver's, after the banner. */
void long_options_read(int argc, char **argv, struct long_options *found);

#endif
