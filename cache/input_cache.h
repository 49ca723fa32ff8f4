/* Every stream of the program is opened, read, positioned and closed here.
 * The mode "rb-" copies the whole file into EMS, when there is EMS, and
 * serves that stream from the copy; every other stream is the standard one. */
#ifndef GRELVO_CACHE_INPUT_CACHE_H
#define GRELVO_CACHE_INPUT_CACHE_H

#include "platform/dos.h"

#include <stdio.h>

enum {
    CACHE_NOT_PROBED = -2,
    CACHE_NO_EMS = -1,
    CACHE_EMPTY = 0,
    CACHE_HOLDS_FILE = 1
};

/* The EMS copy: whether there is EMS and a file in it, its handle, size
 * and read position, and the stream it serves. */
extern int cache_state;
extern unsigned cache_handle;
extern dos_offset cache_size;
extern dos_offset cache_pos;
extern FILE *cache_stream;
/* Every one of them back to its start value: EMS not yet probed, no copy
 * (tests; a copy still held is forgotten, not freed). */
void cache_reset(void);
/* Streams opened for reading so far. While it stays the same, a stream
 * that was open before is still the same open file (a new one may reuse
 * a closed stream's address). */
extern unsigned long cache_input_opens;

FILE *cache_fopen(const char *path, const char *mode);
unsigned cache_fread(void *buffer, unsigned size, unsigned count,
                     FILE *stream);
/* Positions are dos_offset: beyond 4 GiB on the host. */
int cache_fseek(FILE *stream, dos_offset offset, int whence);
dos_offset cache_ftell(FILE *stream);
int cache_fclose(FILE *stream);
void cache_release(void);

/* The size of the file stream reads, or -1 when it cannot be had; the
 * stream's position is kept. */
dos_offset cache_file_size(FILE *stream);

/* Reads count bytes into buffer; the bytes a short read did not deliver
 * (a file cut short) are zero. Gives the number of bytes read. */
unsigned cache_fread_zeroed(void *buffer, unsigned count, FILE *stream);

/* A found image served from memory (the search of any file,
 * image/file_search.h): from cache_view_open to cache_view_close, stream
 * reads the size bytes at bytes as a file of its own, its position 0 being
 * their first byte, as if the image's own file were open; the reads, seeks,
 * tells and the size of that stream never reach the file. The view counts
 * as an open (cache_input_opens). The DOS program has no search and serves
 * no view. */
void cache_view_open(FILE *stream, const unsigned char *bytes, dos_offset size);
void cache_view_close(void);

/* Gives stream a buffer of size bytes, or none when buffer is null, on the
 * host. The DOS library keeps its own small buffer and has no setvbuf, so
 * there the stream keeps that one. */
void cache_set_buffer(FILE *stream, char *buffer, unsigned size);

#endif
