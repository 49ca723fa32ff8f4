/* Program exit: flushes and closes every stream, then ends the process
 * with the status as its DOS return code (ERRORLEVEL). */
#ifndef GRELVO_DOS_STDLIB_H
#define GRELVO_DOS_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

void exit(int status) __attribute__((noreturn));
int atexit(void (*function)(void));

#ifdef __cplusplus
}
#endif

#endif
