/* Every stream of the program is opened, read, positioned and closed here.
 * The mode "rb-" copies the whole file into EMS, when there is EMS, and
 * serves that stream from the copy; every other stream is the standard one. */
#ifndef GRELVO_CACHE_INPUT_CACHE_H
#define GRELVO_CACHE_INPUT_CACHE_H

#include <stdio.h>

enum {
    CACHE_NOT_PROBED = -2,
    CACHE_NO_EMS = -1,
    CACHE_EMPTY = 0,
    CACHE_HOLDS_FILE = 1
};

extern int cache_state;        /* -2 */
extern unsigned cache_handle;  /* 0 */
extern long cache_size;        /* 0 */
extern long cache_pos;         /* 0 */
extern FILE *cache_stream;     /* none */
/* Streams opened for reading so far. While it stays the same, a stream
 * that was open before is still the same open file (a new one may reuse
 * a closed stream's address). */
extern unsigned long cache_input_opens; /* 0 */

FILE *cache_fopen(const char *path, const char *mode);
unsigned cache_fread(void *buffer, unsigned size, unsigned count,
                     FILE *stream);
int cache_fseek(FILE *stream, long offset, int whence);
long cache_ftell(FILE *stream);
int cache_fclose(FILE *stream);
void cache_release(void);

#endif
