/* The part of the C stream library grelvo uses, on DOS file handles. */
#ifndef GRELVO_DOS_STDIO_H
#define GRELVO_DOS_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares streams as an incomplete struct, so callers handle them only through pointers, together
   with formatted output to a stream or to a caller's buffer. */
typedef struct dos_stream FILE;
extern struct dos_stream dos_stdout;
#define stdout (&dos_stdout)

#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

FILE *fopen(const char *path, const char *mode);
size_t fread(void *buffer, size_t size, size_t count, FILE *stream);
size_t fwrite(const void *data, size_t size, size_t count, FILE *stream);
int fseek(FILE *stream, long offset, int whence);
long ftell(FILE *stream);
int fflush(FILE *stream);
int ferror(FILE *stream);
int fclose(FILE *stream);
int fputc(int c, FILE *stream);
int fputs(const char *text, FILE *stream);
int printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(FILE *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/* Returns the length of the full text even when it is cut: "hello" into 4 bytes stores "hel" and a
   terminator, and returns 5. */
int snprintf(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int vsnprintf(char *buffer, size_t size, const char *format, va_list args);

#ifdef __cplusplus
}
#endif

#endif
