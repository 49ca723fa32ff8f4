/* DOS services the run driver and the input cache use: directory search,
 * path splitting, an unbuffered read-only open (with the file's size), the
 * stream of a file opened so, and the console's text encoding. The sizes
 * below are the platform's: 8.3 names and 80-character paths on DOS, long
 * names and deep folders on the host. */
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

/* Platform set-up at program start, before anything else runs: on the
 * host, the handlers that let a signal end the run as ESC does and put the
 * terminal back. */
void dos_program_start(void);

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

/* The console's encoding of a text held in UTF-8: writes the converted text
 * into out and returns 1, or returns 0 when the console takes UTF-8 as it
 * stands (out untouched). */
int dos_console_text(const char *utf8, char *out, unsigned out_size);

/* Removes a file the program was writing and could not finish. */
void dos_remove_file(const char *path);

/* The output file being written, from the moment it is created (its path)
 * to its close (null). A program that is ended before the file is
 * complete must not leave it behind: on the host a second signal, which
 * ends the program at once, removes it. Nothing to do on DOS. */
#ifdef GRELVO_DOS
static inline void dos_output_file(const char *path)
{
    (void)path;
}
#else
void dos_output_file(const char *path);
#endif

#endif
