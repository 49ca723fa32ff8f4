/* The string functions. Block copies and fills carry pixel rows, so they
 * are string instructions, four bytes an iteration and the last one to
 * three bytes alone (the segment is one, so ES is DS); the rest are byte
 * loops over short strings. */
#include <string.h>

extern "C" {

void *memcpy(void *to, const void *from, size_t count)
{
    void *at = to;
    unsigned long dwords = count / 4, bytes = count % 4;
    asm volatile("rep movsl\n\t"
                 "movl %[bytes], %%ecx\n\t"
                 "rep movsb"
                 : "+S"(from), "+D"(at), "+c"(dwords)
                 : [bytes] "r"(bytes)
                 : "memory");
    return to;
}

/* Forward copies read each double word before they write over it, so only
 * a destination inside the source's bytes goes backward, byte by byte:
 * nothing in the DOS program moves bytes that way. */
void *memmove(void *to, const void *from, size_t count)
{
    unsigned char *t = static_cast<unsigned char *>(to);
    const unsigned char *f = static_cast<const unsigned char *>(from);
    if (t <= f || t >= f + count)
        return memcpy(to, from, count);
    // The target starts inside the source, so the last byte goes first. With f at 0, t at 2 and
    // count 4, upward copying would overwrite bytes 2 and 3 before they were read.
    while (count--)
        t[count] = f[count];
    return to;
}

void *memset(void *to, int value, size_t count)
{
    void *at = to;
    unsigned long dwords = count / 4, bytes = count % 4;
    unsigned long fill = (unsigned char)value * 0x01010101ul;
    asm volatile("rep stosl\n\t"
                 "movl %[bytes], %%ecx\n\t"
                 "rep stosb"
                 : "+D"(at), "+c"(dwords)
                 : "a"(fill), [bytes] "r"(bytes)
                 : "memory");
    return to;
}

int memcmp(const void *a, const void *b, size_t count)
{
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    for (; count; count--, x++, y++)
        if (*x != *y)
            return *x - *y;
    return 0;
}

size_t strlen(const char *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

int strncmp(const char *a, const char *b, size_t count)
{
    for (; count; count--, a++, b++) {
        // Compared as unsigned, so 0x80 and above sort after ASCII even where char is signed.
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x != y)
            return x - y;
        // Both strings end here, so nothing past the terminators is read.
        if (x == 0)
            break;
    }
    return 0;
}

int strcmp(const char *a, const char *b)
{
    // The largest size_t serves as no limit; a difference or the terminator ends the loop.
    return strncmp(a, b, (size_t)-1);
}

char *strcpy(char *to, const char *from)
{
    return static_cast<char *>(memcpy(to, from, strlen(from) + 1));
}

char *strchr(const char *s, int c)
{
    for (;; s++) {
        // Tested before the end, so c of 0 finds the terminator.
        if (*s == (char)c)
            return const_cast<char *>(s);
        if (*s == 0)
            return 0;
    }
}

char *strrchr(const char *s, int c)
{
    const char *found = 0;
    for (;; s++) {
        if (*s == (char)c)
            found = s;
        if (*s == 0)
            return const_cast<char *>(found);
    }
}

} // extern "C"
