/* The DOS file-handle calls under the streams, and the hooks between the
 * start-up, the streams and exit. */
#ifndef GRELVO_PLATFORM_DOS_LIBC_INTERNAL_H
#define GRELVO_PLATFORM_DOS_LIBC_INTERNAL_H

/* INT 21h 3Dh: access 0 read, 1 write, 2 both. The handle, or -1. */
int dos_open(const char *path, int access);
/* INT 21h 3Ch with no attributes: a new or emptied file. The handle, or -1. */
int dos_create(const char *path);
/* INT 21h 3Fh / 40h: the bytes moved, or -1. */
long dos_read(int handle, void *buffer, unsigned count);
long dos_write(int handle, const void *data, unsigned count);
/* INT 21h 42h: the new position, or -1. */
long dos_seek(int handle, long offset, int whence);
/* INT 21h 3Eh: 0, or -1. */
int dos_close_handle(int handle);

/* Flushes standard output and closes every open file stream (exit). */
void dos_streams_close_all(void);

#endif
