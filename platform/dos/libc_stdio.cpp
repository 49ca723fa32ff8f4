/* Streams on DOS file handles (INT 21h functions 3Ch, 3Dh, 3Eh, 3Fh, 40h,
 * 42h), each with a buffer of its own.
 *
 * A stream is read or written, never both: "r" and "w" with or without
 * "b" are the modes there are. The logical position is the buffer's file
 * position plus the bytes used of it; DOS's file pointer is moved only
 * when a read or write needs it somewhere else, so a seek within the
 * buffer costs no call at all, and the row-by-row seeks of the BMP
 * writer cost one call each.
 *
 * Standard output is handle 1 in text mode: a line feed goes out as CR LF,
 * as the DOS console needs it (and as DOS programs write text files). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/dos/dos_regs.h"
#include "platform/dos/libc_internal.h"

enum {
    STREAM_READ = 1,
    STREAM_WRITE = 2,
    STREAM_TEXT = 4,
    FILE_STREAMS = 4,      /* the run has at most an input, an output and a spare */
    FILE_BUFFER_SIZE = 1024,
    STDOUT_BUFFER_SIZE = 128
};

struct dos_stream {
    int handle;            /* -1: the slot is free */
    unsigned char mode;
    unsigned char error;
    long buffer_position;  /* file position of buffer[0] */
    unsigned length;       /* bytes read into the buffer, or waiting to be written */
    unsigned index;        /* next byte to read from the buffer */
    long handle_position;  /* where DOS's file pointer stands; -1 unknown */
    unsigned char *buffer;
    unsigned size;
};

static unsigned char stdout_buffer[STDOUT_BUFFER_SIZE];
struct dos_stream dos_stdout = {1, STREAM_WRITE | STREAM_TEXT, 0, 0, 0, 0, -1,
                                stdout_buffer, STDOUT_BUFFER_SIZE};

static unsigned char file_buffers[FILE_STREAMS][FILE_BUFFER_SIZE];
static struct dos_stream file_streams[FILE_STREAMS] = {
    {-1, 0, 0, 0, 0, 0, -1, 0, 0}, {-1, 0, 0, 0, 0, 0, -1, 0, 0},
    {-1, 0, 0, 0, 0, 0, -1, 0, 0}, {-1, 0, 0, 0, 0, 0, -1, 0, 0}};

/* DOS's file pointer to position; 0, or -1 when DOS refuses. */
static int move_handle(struct dos_stream *s, long position)
{
    if (s->handle_position == position)
        return 0;
    long moved = dos_seek(s->handle, position, SEEK_SET);
    s->handle_position = moved;
    return moved == position ? 0 : -1;
}

/* A raw write of count bytes at the handle's position; 0 or -1. */
static int write_raw(struct dos_stream *s, const void *data, unsigned count)
{
    if (count == 0)
        return 0;
    long written = dos_write(s->handle, data, count);
    if (written > 0 && s->handle_position >= 0)
        s->handle_position += written;
    if (written != (long)count) {
        s->error = 1;
        return -1;
    }
    return 0;
}

static int flush_writes(struct dos_stream *s)
{
    if (!(s->mode & STREAM_WRITE) || s->length == 0)
        return 0;
    int status = 0;
    if (!(s->mode & STREAM_TEXT) && move_handle(s, s->buffer_position) != 0) {
        s->error = 1;
        status = -1;
    } else {
        status = write_raw(s, s->buffer, s->length);
    }
    s->buffer_position += s->length;
    s->length = 0;
    return status;
}

static long position_of(const struct dos_stream *s)
{
    return s->buffer_position + (s->mode & STREAM_READ ? s->index : s->length);
}

static void put_byte(struct dos_stream *s, unsigned char c)
{
    if (s->length == s->size)
        flush_writes(s);
    s->buffer[s->length++] = c;
}

extern "C" {

FILE *fopen(const char *path, const char *mode)
{
    int writing = mode[0] == 'w';
    if ((mode[0] != 'r' && !writing) || (mode[1] && strcmp(mode + 1, "b") != 0))
        return 0;
    struct dos_stream *s = 0;
    for (int i = 0; i < FILE_STREAMS && !s; i++)
        if (file_streams[i].handle < 0)
            s = &file_streams[i];
    if (!s)
        return 0;
    int handle = writing ? dos_create(path) : dos_open(path, 0);
    if (handle < 0)
        return 0;
    memset(s, 0, sizeof *s);
    s->handle = handle;
    s->mode = writing ? STREAM_WRITE : STREAM_READ;
    s->handle_position = 0;
    s->buffer = file_buffers[s - file_streams];
    s->size = FILE_BUFFER_SIZE;
    return s;
}

size_t fread(void *buffer, size_t size, size_t count, FILE *s)
{
    if (!(s->mode & STREAM_READ) || size == 0 || count == 0)
        return 0;
    unsigned char *to = static_cast<unsigned char *>(buffer);
    unsigned long wanted = (unsigned long)size * count, done = 0;
    while (done < wanted) {
        unsigned available = s->length - s->index;
        if (available) {
            unsigned n = wanted - done < available ? (unsigned)(wanted - done) : available;
            memcpy(to + done, s->buffer + s->index, n);
            s->index += n;
            done += n;
            continue;
        }
        /* The buffer is used up: refill it, or read a long run directly. */
        s->buffer_position += s->length;
        s->length = s->index = 0;
        if (move_handle(s, s->buffer_position) != 0) {
            s->error = 1;
            break;
        }
        int direct = wanted - done >= s->size;
        unsigned char *into = direct ? to + done : s->buffer;
        unsigned ask = direct ? (unsigned)(wanted - done) : s->size;
        if (ask > 0xFE00u)
            ask = 0xFE00u; /* one DOS read moves less than 64 KiB */
        long got = dos_read(s->handle, into, ask);
        if (got < 0) {
            s->error = 1;
            s->handle_position = -1;
            break;
        }
        s->handle_position += got;
        if (got == 0)
            break;
        if (direct) {
            s->buffer_position += got;
            done += (unsigned long)got;
        } else {
            s->length = (unsigned)got;
        }
    }
    return done / size;
}

size_t fwrite(const void *data, size_t size, size_t count, FILE *s)
{
    if (!(s->mode & STREAM_WRITE) || size == 0 || count == 0)
        return 0;
    const unsigned char *from = static_cast<const unsigned char *>(data);
    unsigned long total = (unsigned long)size * count;
    if (s->mode & STREAM_TEXT) {
        for (unsigned long i = 0; i < total; i++) {
            if (from[i] == '\n')
                put_byte(s, '\r');
            put_byte(s, from[i]);
        }
    } else if (s->length == 0 && total >= s->size && total <= 0xFE00u) {
        /* A long run goes out in one call, from where the stream stands. */
        if (move_handle(s, s->buffer_position) != 0 ||
            write_raw(s, from, (unsigned)total) != 0)
            s->error = 1;
        else
            s->buffer_position += (long)total;
    } else {
        for (unsigned long i = 0; i < total; i++)
            put_byte(s, from[i]);
    }
    return s->error ? 0 : count;
}

int fflush(FILE *s)
{
    return flush_writes(s) == 0 ? 0 : EOF;
}

int ferror(FILE *s)
{
    return s->error;
}

long ftell(FILE *s)
{
    return position_of(s);
}

int fseek(FILE *s, long offset, int whence)
{
    long base;
    if (flush_writes(s) != 0)
        return -1;
    if (whence == SEEK_SET) {
        base = 0;
    } else if (whence == SEEK_CUR) {
        base = position_of(s);
    } else if (whence == SEEK_END) {
        base = dos_seek(s->handle, 0, SEEK_END);
        s->handle_position = base;
        if (base < 0)
            return -1;
    } else {
        return -1;
    }
    long target = base + offset;
    if ((offset < 0 && target < 0) || (offset > 0 && target < base))
        return -1;
    if ((s->mode & STREAM_READ) && target >= s->buffer_position &&
        target <= s->buffer_position + (long)s->length) {
        s->index = (unsigned)(target - s->buffer_position);
        return 0;
    }
    s->buffer_position = target;
    s->length = s->index = 0;
    return 0;
}

int fclose(FILE *s)
{
    int status = flush_writes(s);
    if (s != stdout) {
        if (dos_close_handle(s->handle) != 0)
            status = -1;
        s->handle = -1;
    }
    return status == 0 ? 0 : EOF;
}

int fputc(int c, FILE *s)
{
    unsigned char byte = (unsigned char)c;
    return fwrite(&byte, 1, 1, s) == 1 ? byte : EOF;
}

int fputs(const char *text, FILE *s)
{
    size_t n = strlen(text);
    return n == 0 || fwrite(text, n, 1, s) == 1 ? 0 : EOF;
}

} // extern "C"

void dos_streams_close_all(void)
{
    fflush(stdout);
    for (int i = 0; i < FILE_STREAMS; i++)
        if (file_streams[i].handle >= 0)
            fclose(&file_streams[i]);
}
