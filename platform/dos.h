/* DOS services the run driver, the image files and the input cache use.
 * The sizes below are the platform's: 8.3 names and 80-character paths on
 * DOS, long names and deep folders on the host.
 *
 * Four parts, each implemented in a file of its name on every platform
 * that does something for it (docs/design.md, "Platform files"):
 *   dos_program   the program's start and end, and the output file being
 *                 written
 *   dos_files     directory search, paths, file status, open (also with the
 *                 size, and a stream on the open handle), close, remove
 *   dos_console   the console's text encoding
 *   dos_reports   what the console texts leave unsaid (standard error)
 *   dos_round_trip  pictures made TIM images again, and put back into the
 *                 files they came from (--to-tim, --put-back)
 * On DOS only dos_files does anything (platform/dos/dos_files.cpp); the
 * others are inline here and do nothing (the program's end is exit). */
#ifndef GRELVO_PLATFORM_DOS_H
#define GRELVO_PLATFORM_DOS_H

#include <stdio.h>
#include <stdlib.h>
#ifndef GRELVO_DOS
#include <errno.h>
#endif

#ifdef GRELVO_DOS
enum {
    DOS_DRIVE_SIZE = 3,  /* "B:" and the terminator */
    DOS_DIR_SIZE = 66,   /* directory with its trailing separator */
    DOS_NAME_SIZE = 9,   /* base name without extension */
    DOS_EXT_SIZE = 5,    /* extension with its dot */
    DOS_FOUND_SIZE = 13, /* a found 8.3 name with its dot */
    DOS_PATH_SIZE = 80,  /* a whole path */
    /* The texts are compiled in the console's encoding: no buffers for a
     * conversion at run time (1 byte, an array cannot be empty). */
    DOS_TEXT_BUFFER_SIZE = 1
};
#define DOS_SEPARATOR '\\'
#define DOS_DEFAULT_DIR ".\\"
#else
enum {
    DOS_DRIVE_SIZE = 3,
    DOS_DIR_SIZE = 4096,
    DOS_NAME_SIZE = 256,
    DOS_EXT_SIZE = 256,
    DOS_FOUND_SIZE = 256,
    DOS_PATH_SIZE = 4096,
    /* One console text converted at run time; Shift-JIS never takes more
     * bytes than UTF-8 for these characters. */
    DOS_TEXT_BUFFER_SIZE = 1024
};
#define DOS_SEPARATOR '/'
#define DOS_DEFAULT_DIR "./"
#endif

/* A position in a file, or a file's size. DOS files end below 4 GiB, and
 * 32 bits hold every position there; the host's and the page's files may
 * be larger. dos_uoffset is its unsigned twin, for sums that must not
 * overflow a signed type. */
#ifdef GRELVO_DOS
typedef long dos_offset;
typedef unsigned long dos_uoffset;
#else
typedef long long dos_offset;
typedef unsigned long long dos_uoffset;
#endif

/* The largest position. */
static const dos_offset dos_offset_max = (dos_offset)(~(dos_uoffset)0 >> 1);

/* -- dos_program */

/* Platform set-up at program start, before anything else runs: on the
 * host, the handlers that let a signal end the run as ESC does and put the
 * terminal back.
 *
 * The output files. dos_output_open opens the file for path for writing
 * (null, with errno, when it cannot be created); dos_output_done closes it
 * once it is complete and puts it in place (0, or -1 with errno, the file
 * then closed); dos_output_discard removes a file that could not be
 * finished, after its stream is closed. No run that ends before a file is
 * complete may leave it looking like a finished picture: the host writes
 * a file that has no name yet, or a temporary one beside path that no
 * pattern of the program's matches, and gives it path's name when it is
 * done, so that nothing, a kill included, leaves an incomplete file under
 * the final name; the web page offers a file once it is done; DOS writes
 * path itself and removes it on a failure.
 *
 * dos_output_block: a block of the output file has been written. The web
 * page's program yields there when the save has held it a while, so that
 * it takes keys and the page's messages during one long save too;
 * elsewhere it does nothing. */
#ifdef GRELVO_DOS
static inline void dos_program_start(void)
{
    /* The processor and memory tests run in crt0.S, before the first
     * 32-bit instruction: nothing is left to set up. */
}
static inline FILE *dos_output_open(const char *path)
{
    return fopen(path, "wb");
}
static inline int dos_output_done(FILE *out, const char *path)
{
    (void)path;
    return fclose(out) == 0 ? 0 : -1;
}
void dos_remove_file(const char *path);
static inline void dos_output_discard(const char *path)
{
    dos_remove_file(path);
}
static inline void dos_program_end(int status)
{
    exit(status);
}
static inline void dos_output_block(void)
{
}
#else
void dos_program_start(void);
FILE *dos_output_open(const char *path);
int dos_output_done(FILE *out, const char *path);
void dos_output_discard(const char *path);
/* The end of the program, once the run's last message is printed and its
 * clean-up is done: ends the process with status. On the host the
 * terminal is put back and standard output flushed first; when standard
 * output could not be written (a full device) standard error says so and
 * the status is 1; a run that a signal ended (SIGINT, SIGTERM, SIGHUP)
 * ends by that signal, so that the shell sees 128 plus its number. Never
 * returns. */
void dos_program_end(int status);
void dos_output_block(void);
#endif

/* 1 where the command line follows the conventions of a Unix tool: long
 * options before the one option (--help, --version, --scan, --png, ...),
 * -h, "--" to end
 * the options, several names before the output folder as cp takes them;
 * a pattern without wildcards that names no file and a folder that cannot
 * be searched end the run with status 1. 0 on DOS, whose command line
 * stays as it always was. */
#ifdef GRELVO_DOS
enum { DOS_UNIX_COMMAND_LINE = 0 };
#else
enum { DOS_UNIX_COMMAND_LINE = 1 };
#endif

/* The output files' format. The core writes BMP files; the platform may
 * turn each into a PNG file as it puts it in place (dos_output_done), and
 * then the names end in ".png". dos_output_choose_png asks for that: 0, or
 * -1 where the platform does not write PNG. The page's program writes its
 * BMP files under their own names all the same, and the page makes the PNG
 * file of each itself. with_alpha 1: the core's BMP files carry each
 * colour's alpha in their fourth bytes, of each colour-table entry, and of
 * each pixel of a 32-bit file (image/bmp_writer.h), for the PNG file to
 * keep. dos_output_extension is ".bmp" or ".png". */
#ifdef GRELVO_DOS
static inline const char *dos_output_extension(void)
{
    return ".bmp";
}
static inline int dos_output_choose_png(int with_alpha)
{
    (void)with_alpha;
    return -1;
}
#else
const char *dos_output_extension(void);
int dos_output_choose_png(int with_alpha);
#endif

/* Where the image of the next output file came from, for a platform that
 * records it in the file: the host writes it into every PNG file as a
 * text chunk (roundtrip/origin_record.h), which lets the picture become
 * the very TIM image again and go back into the file it came from. The
 * core hands it over before each output image, whether or not it is
 * then saved. The page hands its text to the page with the file, for its
 * PNG file; DOS has no PNG files (DOS_RECORDS_ORIGIN 0: the core gathers
 * nothing there).
 *
 * The fields are the image's own, as its header holds them; rest holds
 * the bytes of the image that no picture of it carries, in this order:
 * those of the colour-table block after the tables its pictures hold,
 * those at the end of each row of a 24-bit image whose rows are not a
 * whole number of pixels, then those of the pixel block after its pixel
 * data (padding). */
struct dos_output_origin {
    const char *path;          /* the file read */
    dos_offset offset;         /* the image's first byte in it (in raw CD
                                  sectors: in the raw file) */
    int raw_cd;                /* 1: that byte lies in a raw CD sector's
                                  user data, and the image was read
                                  through the user data of the sectors
                                  there */
    int table;                 /* the colour table this output shows */
    int tables;                /* the output images the image gives */
    unsigned long flags;
    /* The colour-table block, when flags bit 3 is set. */
    unsigned long clut_length;
    unsigned clut_x, clut_y, clut_entries, clut_count;
    /* The pixel block: width in 16-bit units, height in rows. */
    unsigned long pixel_length;
    unsigned pixel_x, pixel_y, pixel_width, pixel_height;
    const unsigned char *rest;
    unsigned long clut_rest_size;  /* rest's first bytes, */
    unsigned long row_pad_size;    /* the bytes after them, */
    unsigned long pixel_rest_size; /* and the bytes after those */
    unsigned long rest_missing;    /* bytes of the image too many to carry */
    dos_offset held;               /* the bytes of the image the file holds,
                                      when it cuts it short; else -1 */
    int alpha;                     /* the output's alpha mode, TIM_ALPHA_
                                      (image/tim_alpha.h) */
};

#ifdef GRELVO_DOS
enum { DOS_RECORDS_ORIGIN = 0 };
static inline void dos_output_origin(const struct dos_output_origin *origin)
{
    (void)origin;
}
#else
enum { DOS_RECORDS_ORIGIN = 1 };
void dos_output_origin(const struct dos_output_origin *origin);
#endif

/* -- dos_files */

/* Attribute masks of the directory search. */
enum {
    DOS_FIND_FILES = 0x06, /* ordinary, read-only, hidden and system files */
    DOS_FIND_DIRS = 0x10   /* directories and ordinary files */
};

/* The search record: the found name, and the platform's own search state. */
struct dos_find_record {
    char name[DOS_FOUND_SIZE];
    void *state;
};

/* dos_find_first's result when the pattern's folder cannot be searched at
 * all (missing, not a folder, no permission to list it): the host only,
 * with errno saying why; DOS finds nothing there (-1). */
enum { DOS_FIND_UNSEARCHABLE = -2 };

/* 0 when a name was found (in record->name), -1 when none (or no more),
 * or DOS_FIND_UNSEARCHABLE. A search that has ended keeps nothing; one
 * abandoned early is freed by the next find_first on the same record. */
int dos_find_first(const char *pattern, int attributes,
                   struct dos_find_record *record);
int dos_find_next(struct dos_find_record *record);

/* Splits path into its drive (with colon), directory (with its trailing
 * separator), base name and extension (with its dot); each part is
 * zero-terminated and empty when the path has none. Returns 0, or -1 when a
 * part does not fit its buffer (the parts are then all empty). */
int dos_split_path(const char *path, char *drive, char *dir, char *name,
                   char *ext);

/* The longest prefix of name, at most most bytes, that ends on a
 * character's boundary: the console's encoding (Shift-JIS on DOS, UTF-8
 * on the host) is the names' too, and a name cut inside a character is
 * no name at all. */
unsigned dos_name_cut(const char *name, unsigned most);

/* The longest file name the platform's file system takes, in bytes; 0
 * where names are never lengthened (DOS's 8.3 names). */
#ifdef GRELVO_DOS
enum { DOS_NAME_MAX = 0 };
#else
enum { DOS_NAME_MAX = 255 };
#endif

/* The most one input file makes (image/output_bound.h): its files add up
 * to at most OUTPUT_BOUND_TIMES times its size, or OUTPUT_BOUND_MIN_MIB
 * MiB where that is more. DOS writes what its files claim, as it always
 * did (0: no bound). */
#ifdef GRELVO_DOS
enum { OUTPUT_BOUND_TIMES = 0, OUTPUT_BOUND_MIN_MIB = 0 };
#else
enum { OUTPUT_BOUND_TIMES = 16, OUTPUT_BOUND_MIN_MIB = 64 };
#endif

/* DOS names are the same in either ASCII case: c in lower case, any other
 * byte (a Shift-JIS byte, a UTF-8 byte) as it is. */
static inline char dos_ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

/* 1 where names may be a drive letter and a colon ("B:"), else 0. */
int dos_uses_drive_letters(void);
/* 1 when c separates path components on this platform. */
int dos_is_separator(char c);
/* 1 when an argument beginning with c is an option ('-', and on DOS '/';
 * on the host '/' begins an absolute path). */
int dos_is_option_prefix(char c);

/* 1 when path names a folder (not a file), else 0. Asked only where the
 * command line takes several names (DOS_UNIX_COMMAND_LINE): DOS's never
 * does. */
#ifdef GRELVO_DOS
static inline int dos_is_folder(const char *path)
{
    (void)path;
    return 1;
}
#else
int dos_is_folder(const char *path);
#endif

/* Read-only binary open of a file handle: the handle, or -1. */
int dos_open_readonly(const char *path);
/* The same, with the file's size in bytes; the handle stands at the
 * file's start. -1 when the file cannot be opened or its size cannot be
 * had (nothing is left open then). */
int dos_open_sized(const char *path, long *size);
void dos_close(int handle);
/* The stream that stands for a file read whole through handle, which it
 * takes over: the handle is closed when the stream is, or now when no
 * stream can be had (null). Only the stream's identity is used, never
 * its position or buffer. On the host it is a stream on the handle
 * itself, so the file is opened once; DOS's C library makes streams only
 * by name, so there the handle is closed and the path opened again,
 * read-only. */
FILE *dos_stream_for_handle(int handle, const char *path);

/* The size of the file a stream reads, or -1 when it has none (a pipe, a
 * device) or it cannot be had. The stream's position and buffer are left
 * as they are. */
dos_offset dos_stream_size(FILE *stream);

/* Removes a file the program was writing and could not finish. */
void dos_remove_file(const char *path);

/* Milliseconds on a clock that only goes forward, from any start: the
 * search of any file times its reads with it, so that each read stays
 * short however slow the file is. The DOS program does no search. */
#ifdef GRELVO_DOS
static inline unsigned long dos_milliseconds(void)
{
    return 0;
}
#else
unsigned long dos_milliseconds(void);
#endif

/* -- dos_console */

/* The console's encoding of a text held in UTF-8: 1 when the console wants
 * another encoding and out holds the text converted, 0 when it takes UTF-8
 * as it stands (out untouched). The DOS texts are compiled into Shift-JIS,
 * the console's own encoding (tools/build-dos.sh): nothing to convert. */
#ifdef GRELVO_DOS
static inline int dos_console_text(const char *utf8, char *out, unsigned out_size)
{
    (void)utf8, (void)out, (void)out_size;
    return 0;
}
#else
int dos_console_text(const char *utf8, char *out, unsigned out_size);
#endif

/* -- dos_round_trip */

/* The round trip between PNG pictures and TIM images of the Linux build
 * and the page, a command line of its own (roundtrip/round_trip_command.h):
 * argv[0] is "--to-tim" or "--put-back" (or "--put-back=FILE"), the rest
 * its arguments. Gives the exit status; -1 where the platform has none
 * (DOS). */
#ifdef GRELVO_DOS
static inline int dos_round_trip(int argc, char **argv)
{
    (void)argc, (void)argv;
    return -1;
}
#else
int dos_round_trip(int argc, char **argv);
#endif

/* -- dos_reports */

/* What the console texts leave unsaid. The host tells its users on
 * standard error, in English, one line for each event: the path and the
 * reason (the system's own where a call failed: the host reads errno, so
 * the report follows the failed call at once). The DOS console keeps to
 * the program's own texts: nothing is said there. */
enum dos_report_id {
    /* A pattern without wildcards that names no file, and one with
     * wildcards that matches none. */
    DOS_REPORT_NO_SUCH_FILE,
    DOS_REPORT_NO_MATCH,
    DOS_REPORT_BAD_OPTION,        /* path: the argument */
    DOS_REPORT_NO_PATTERN,        /* path: the option, with nothing after it */
    /* No longer made (several names are taken); kept so that the ids
     * after it stay as they are. value: the number of arguments. */
    DOS_REPORT_TOO_MANY_ARGUMENTS,
    /* value: 0 not found, 1 too long for the output names. */
    DOS_REPORT_DIRECTORY_NOT_FOUND,
    DOS_REPORT_NOT_READ,          /* a name that is neither .tim nor face.pac */
    DOS_REPORT_INPUT_NOT_OPENED,  /* errno */
    DOS_REPORT_OUTPUT_NOT_CREATED, /* errno */
    DOS_REPORT_OUTPUT_NOT_WRITTEN, /* errno */
    DOS_REPORT_SAVED,             /* a save asked for with S */
    /* Why no image was read (offset: where in a pack, -1 for a single
     * file). value: the header bytes read; the first four bytes; the
     * flags; the width in 16-bit units; where the pixel block was looked
     * for. */
    DOS_REPORT_TIM_SHORT,
    DOS_REPORT_TIM_NOT_TIM,
    DOS_REPORT_TIM_FLAGS,
    DOS_REPORT_TIM_TOO_WIDE,
    DOS_REPORT_TIM_NO_PIXEL_BLOCK,
    /* Notes on an image that was read (offset as above; value and second
     * as dos_report_counts gives them): */
    DOS_REPORT_TIM_RESERVED_FLAGS, /* value: the flags; once a file */
    DOS_REPORT_TIM_CUT_SHORT,      /* pixel bytes the file holds, of second */
    DOS_REPORT_TIM_SAVED_SHORTER,  /* rows saved, of second claimed */
    DOS_REPORT_TIM_TABLES_PAST_BLOCK, /* tables read, of second claimed */
    DOS_REPORT_TIM_TABLES_NOT_SAVED,  /* further tables that give no file */
    DOS_REPORT_TIM_SWATCH,         /* no pixels (value x second): a swatch */
    DOS_REPORT_TIM_NO_PIXELS,      /* a 16-bit image of value x second: no file */
    DOS_REPORT_TIM_TRAILING,       /* bytes after the image; second 1: a TIM header */
    /* A pattern whose folder cannot be searched (errno). */
    DOS_REPORT_FOLDER_NOT_SEARCHED,
    /* path: the last of several names, which is not a folder. */
    DOS_REPORT_NOT_A_FOLDER,
    /* A run that would show its images converts for want of any display.
     * path: the output folder as given, null for the current one. */
    DOS_REPORT_CONVERTING_WITHOUT_DISPLAY,
    DOS_REPORT_STDOUT_NOT_WRITTEN, /* errno */
    DOS_REPORT_OPTION_WITHOUT_VALUE /* path: the long option */,
    /* The search of any file (--scan); offset: where in the file. */
    /* An image found: value its pixel mode | its colour tables << 8,
     * second its width << 16 | its height. */
    DOS_REPORT_SCAN_FOUND,
    /* A sound header whose image the file does not hold whole: value the
     * bytes the file holds from there, second the fewest the image needs. */
    DOS_REPORT_SCAN_CUT_SHORT,
    /* An image found that gives no file: value the DOS_REPORT_TIM_ reason,
     * second its value. */
    DOS_REPORT_SCAN_NOT_READ,
    /* The end of a file's search: value the images found, second those of
     * them that gave no file. */
    DOS_REPORT_SCAN_COUNT,
    /* A raw CD image: value the sectors whose user data was searched,
     * second those passed over. */
    DOS_REPORT_SCAN_RAW,
    DOS_REPORT_PNG_NOT_HERE,       /* path: the option */
    /* Read only by the search of any file: a 4-bit or 8-bit image without
     * a colour table, shown and saved with a grey ramp; value its pixel
     * mode (0 or 1). Offset as for the notes above. */
    DOS_REPORT_TIM_GREY_RAMP,
    /* A 24-bit image of value x second pixels, without any: no file. */
    DOS_REPORT_TIM_NO_PIXELS_24BIT,
    DOS_REPORT_OPTION_BAD_VALUE,   /* path: the long option, with a value it does not take */
    DOS_REPORT_ALPHA_WITHOUT_PNG,  /* path: the option */
    /* An output file written in place: its folder takes no new name. */
    DOS_REPORT_OUTPUT_IN_PLACE,
    /* path: an output folder; value: the unfinished files of runs that
     * have ended, removed from it. */
    DOS_REPORT_OUTPUT_LEFTOVERS_REMOVED,
    /* The files made of one input reached the bound on them (value: the
     * bound in bytes); offset: where in a pack, -1 for a single file. */
    DOS_REPORT_OUTPUT_BOUND,
    /* The search of any file, continued (offset: where in the file). A
     * block length that is not the format's, in an image found: value the
     * length, second the format's 12 + 2 w h (TABLE_COUNT_ZERO: second
     * the tables the length holds). */
    DOS_REPORT_SCAN_TABLE_PADDED,
    DOS_REPORT_SCAN_TABLE_COUNT_ZERO,
    DOS_REPORT_SCAN_PIXEL_PADDED,
    DOS_REPORT_SCAN_PIXEL_HEADLESS,
    DOS_REPORT_SCAN_PIXEL_OTHER,
    /* A close candidate refused: value the length, second the format's
     * (PIXEL_BLOCK: value w | h << 16, second x | y << 16). */
    DOS_REPORT_SCAN_REFUSED_TABLE_LENGTH,
    DOS_REPORT_SCAN_REFUSED_PIXEL_LENGTH,
    DOS_REPORT_SCAN_REFUSED_PIXEL_BLOCK,
    /* The end of a file's search: value the candidates refused (close, or
     * cut short), second the notes on them and on lengths left unsaid
     * past the first SCAN_NOTES_MAX. */
    DOS_REPORT_SCAN_REFUSED_COUNT,
    /* A read of the file failed (errno): offset where; the search ends. */
    DOS_REPORT_SCAN_READ_ERROR,
    /* A file with raw sectors: value the bytes outside them, searched as
     * they are, second in how many stretches. */
    DOS_REPORT_SCAN_OUTSIDE_SECTORS,
    /* The list (--list) could not be written to standard output (errno). */
    DOS_REPORT_LIST_NOT_WRITTEN
};

/* The list of the search of any file (--list): from dos_list_start on,
 * standard output takes the list's lines alone, and the console's texts
 * go nowhere, so that a script reads only the list. dos_list_line writes
 * one line (its line feed included), dos_list_flush what is held; each
 * gives 0, or -1 with errno. The DOS program has no list. */
#ifdef GRELVO_DOS
static inline void dos_list_start(void)
{
}
static inline int dos_list_line(const char *line)
{
    (void)line;
    return 0;
}
static inline int dos_list_flush(void)
{
    return 0;
}
#else
void dos_list_start(void);
int dos_list_line(const char *line);
int dos_list_flush(void);
#endif

/* The reason of the call that failed last (errno; EIO where the call set
 * none, and always on DOS, whose library keeps no errno), for a report
 * made after other calls; dos_set_error gives it back to the report. */
#ifdef GRELVO_DOS
static inline int dos_last_error(void)
{
    return 5; /* EIO */
}
static inline void dos_set_error(int error)
{
    (void)error;
}
#else
static inline int dos_last_error(void)
{
    return errno ? errno : EIO;
}
static inline void dos_set_error(int error)
{
    errno = error;
}
#endif

/* 1 where reports are said at all: work done only for a report is left
 * undone where they are not. */
#ifdef GRELVO_DOS
enum { DOS_HAS_REPORTS = 0 };
#else
enum { DOS_HAS_REPORTS = 1 };
#endif

#ifdef GRELVO_DOS
static inline void dos_report(enum dos_report_id id, const char *path, dos_offset offset,
                              unsigned long value)
{
    (void)id, (void)path, (void)offset, (void)value;
}
static inline void dos_report_counts(enum dos_report_id id, const char *path,
                                     dos_offset offset, unsigned long value,
                                     unsigned long second)
{
    (void)id, (void)path, (void)offset, (void)value, (void)second;
}
static inline void dos_console_line(int open)
{
    (void)open;
}
static inline void dos_image_shown(const char *name, const char *ext, int number)
{
    (void)name, (void)ext, (void)number;
}
static inline int dos_output_written(const char *path)
{
    (void)path;
    return 0;
}
#else
void dos_report(enum dos_report_id id, const char *path, dos_offset offset,
                unsigned long value);
/* The same, for the events that say two numbers. */
void dos_report_counts(enum dos_report_id id, const char *path, dos_offset offset,
                       unsigned long value, unsigned long second);
/* The console's current line: 1 once a file's name is printed, 0 once its
 * line feed is. Reports made while a line is open wait for its end, so
 * that each stands on a line of its own below it. */
void dos_console_line(int open);
/* The image now on the screen: the input's name and extension, and the
 * number it is saved under (-1: the un-numbered name). The host names it
 * in the window's title. */
void dos_image_shown(const char *name, const char *ext, int number);
/* 1 when a file of this path was created earlier in this run. The host
 * gives a later image another name rather than lose an earlier one; DOS
 * keeps its 8.3 names. */
int dos_output_written(const char *path);
#endif

#endif
