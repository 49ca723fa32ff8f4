/* The string functions, plain byte loops: short strings, short copies. */
#include <string.h>

extern "C" {

void *memcpy(void *to, const void *from, size_t count)
{
    unsigned char *t = static_cast<unsigned char *>(to);
    const unsigned char *f = static_cast<const unsigned char *>(from);
    // The copy must run upwards from the first byte: memmove hands over overlapping blocks whose
    // target lies lower.
    while (count--)
        *t++ = *f++;
    return to;
}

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
    unsigned char *t = static_cast<unsigned char *>(to);
    while (count--)
        *t++ = (unsigned char)value;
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
