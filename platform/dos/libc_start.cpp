/* From crt0 to main and back out: the command tail into argc and argv,
 * exit with its status as the DOS return code, and the 64-bit division
 * helpers the compiler calls for long long arithmetic. */
#include <stdlib.h>

#include "platform/dos/dos_regs.h"
#include "platform/dos/libc_internal.h"

int main(int argc, char **argv);

enum { TAIL_OFFSET = 0x80, TAIL_SIZE = 128, ARGS_MAX = 32, ATEXIT_MAX = 4 };

static char tail[TAIL_SIZE + 1];
static char program_name[] = "GRELVO";
static char *arguments[ARGS_MAX + 1];
static void (*exit_functions[ATEXIT_MAX])(void);
static int exit_function_count;

/* The PSP holds the command tail as a length byte and the text, ended by
 * a carriage return. Arguments are separated by spaces and tabs; DOS
 * names hold neither, so no quoting is needed. */
static int split_command_tail(void)
{
    unsigned length = far_read_byte(dos_segment(), TAIL_OFFSET);
    if (length > TAIL_SIZE - 1)
        length = TAIL_SIZE - 1;
    far_read(dos_segment(), TAIL_OFFSET + 1, tail, length);
    tail[length] = 0;
    int count = 0;
    arguments[count++] = program_name;
    char *p = tail;
    while (*p && count < ARGS_MAX) {
        while (*p == ' ' || *p == '\t' || *p == '\r')
            *p++ = 0;
        if (!*p)
            break;
        arguments[count++] = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r')
            p++;
    }
    arguments[count] = 0;
    return count;
}

extern "C" void dos_run_main(void)
{
    int argc = split_command_tail();
    exit(main(argc, arguments));
}

extern "C" {

int atexit(void (*function)(void))
{
    if (exit_function_count == ATEXIT_MAX)
        return -1;
    exit_functions[exit_function_count++] = function;
    return 0;
}

void exit(int status)
{
    while (exit_function_count > 0)
        exit_functions[--exit_function_count]();
    dos_streams_close_all();
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = (unsigned short)(0x4C00 | (status & 0xFF));
    dos_call(&r);
    for (;;) {
    }
}

/* Unsigned 64-bit division by shift and subtract. */
static unsigned long long divide(unsigned long long n, unsigned long long d,
                                 unsigned long long *remainder)
{
    unsigned long long q = 0, r = 0;
    for (int bit = 63; bit >= 0; bit--) {
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= 1ULL << bit;
        }
    }
    *remainder = r;
    return q;
}

unsigned long long __udivdi3(unsigned long long n, unsigned long long d)
{
    unsigned long long r;
    return divide(n, d, &r);
}

unsigned long long __umoddi3(unsigned long long n, unsigned long long d)
{
    unsigned long long r;
    divide(n, d, &r);
    return r;
}

long long __divdi3(long long n, long long d)
{
    unsigned long long r;
    unsigned long long q = divide(n < 0 ? 0ULL - (unsigned long long)n : (unsigned long long)n,
                                  d < 0 ? 0ULL - (unsigned long long)d : (unsigned long long)d, &r);
    return (n < 0) != (d < 0) ? -(long long)q : (long long)q;
}

long long __moddi3(long long n, long long d)
{
    unsigned long long r;
    divide(n < 0 ? 0ULL - (unsigned long long)n : (unsigned long long)n,
           d < 0 ? 0ULL - (unsigned long long)d : (unsigned long long)d, &r);
    return n < 0 ? -(long long)r : (long long)r;
}

} // extern "C"
