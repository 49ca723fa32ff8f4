/* DOS services the run driver, the image files and the input cache use.
 * The sizes below are the platform's: 8.3 names and 80-character paths on
 * DOS, long names and deep folders on the host.
 *
 * Four parts, each implemented in a file of its name on every platform
 * that does something for it (docs/design.md, "Platform files"):
 *   dos_program   the program's start, and the output file being written
 *   dos_files     directory search, paths, file status, open (also with the
 *                 size, and a stream on the open handle), close, remove
 *   dos_console   the console's text encoding
 *   dos_reports   what the console texts leave unsaid (standard error)
 * On DOS only dos_files does anything (platform/dos/dos_files.cpp); the
 * others are inline here and do nothing. */
#ifndef GRELVO_PLATFORM_DOS_H
#define GRELVO_PLATFORM_DOS_H

#include <stdio.h>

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

/* -- dos_program */

/* Platform set-up at program start, before anything else runs: on the
 * host, the handlers that let a signal end the run as ESC does and put the
 * terminal back.
 *
 * The output file being written, from the moment it is created (its path)
 * to its close (null). A program that is ended before the file is
 * complete must not leave it behind: on the host a second signal, which
 * ends the program at once, removes it; the web page offers the file once
 * it is complete.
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
static inline void dos_output_file(const char *path)
{
    (void)path;
}
static inline void dos_output_block(void)
{
}
#else
void dos_program_start(void);
void dos_output_file(const char *path);
void dos_output_block(void);
#endif

/* 1 where the command line follows the conventions of a Unix tool:
 * --help and --version; more arguments than option, pattern and output
 * folder, and a pattern without wildcards that names no file, end the run
 * with status 1. 0 on DOS, whose command line stays as it always was. */
#ifdef GRELVO_DOS
enum { DOS_UNIX_COMMAND_LINE = 0 };
#else
enum { DOS_UNIX_COMMAND_LINE = 1 };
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

/* 0 when a name was found (in record->name), -1 when none (or no more). A
 * search that has ended keeps nothing; one abandoned early is freed by the
 * next find_first on the same record. */
int dos_find_first(const char *pattern, int attributes,
                   struct dos_find_record *record);
int dos_find_next(struct dos_find_record *record);

/* Splits path into its drive (with colon), directory (with its trailing
 * separator), base name and extension (with its dot); each part is
 * zero-terminated and empty when the path has none. Returns 0, or -1 when a
 * part does not fit its buffer (the parts are then all empty). */
int dos_split_path(const char *path, char *drive, char *dir, char *name,
                   char *ext);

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

/* Removes a file the program was writing and could not finish. */
void dos_remove_file(const char *path);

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
    /* value: the number of arguments after the option. */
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
    DOS_REPORT_TIM_NO_PIXEL_BLOCK
};

#ifdef GRELVO_DOS
static inline void dos_report(enum dos_report_id id, const char *path, long offset,
                              unsigned long value)
{
    (void)id, (void)path, (void)offset, (void)value;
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
void dos_report(enum dos_report_id id, const char *path, long offset,
                unsigned long value);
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
