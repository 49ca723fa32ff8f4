/* printf formatting: the conversions d, i, u, x, X, c, s and %, the flags
 * '-' and '0', a width and a precision (digits or '*'), and the length
 * modifiers l, h and z, which change nothing where int, long and size_t
 * are all 32 bits wide. */
#include <stdio.h>
#include <string.h>

namespace {

/* Where formatted characters go: a buffer of size bytes (always
 * terminated), or a stream; length counts every character produced. */
struct format_sink {
    char *buffer;
    size_t size;
    // A null stream selects the buffer.
    FILE *stream;
    size_t length;
};

// In a buffer the last byte is kept for the terminator: with size 4 only indexes 0 to 2 are
// written here, and with size 0 none. Characters that do not fit are still counted.
void emit(struct format_sink *sink, char c)
{
    if (sink->stream)
        fputc((unsigned char)c, sink->stream);
    else if (sink->length + 1 < sink->size)
        sink->buffer[sink->length] = c;
    sink->length++;
}

void emit_repeated(struct format_sink *sink, char c, int count)
{
    for (; count > 0; count--)
        emit(sink, c);
}

struct conversion {
    int left;      /* '-' */
    char pad;      /* ' ' or '0' */
    int width;
    int precision; /* -1: none */
};

void emit_field(struct format_sink *sink, const struct conversion *spec,
                const char *text, int length)
{
    // Negative when the text is wider than the field; emit_repeated then writes nothing, and the
    // text is not cut.
    int padding = spec->width - length;
    if (!spec->left)
        emit_repeated(sink, spec->pad, padding);
    for (int i = 0; i < length; i++)
        emit(sink, text[i]);
    if (spec->left)
        emit_repeated(sink, ' ', padding);
}

void emit_number(struct format_sink *sink, const struct conversion *spec,
                 unsigned long value, int negative, unsigned base, int upper)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Room for the longest case, the ten decimal digits of 4294967295. Sign and padding never
    // enter this array.
    char text[12];
    int n = 0;
    // Digits come out lowest first and fill the array from its end. The test at the bottom makes a
    // value of 0 give one digit.
    do {
        text[sizeof text - 1 - n++] = digits[value % base];
        value /= base;
    } while (value);
    int digit_count = n;
    int zeros = spec->precision > digit_count ? spec->precision - digit_count : 0;
    // The sign counts towards the width. For -5 with "%6.3d" there are 1 digit, 2 zeros and a
    // sign, so length is 4 and padding 2, giving "  -005".
    int length = digit_count + zeros + negative;
    int padding = spec->width > length ? spec->width - length : 0;
    /* A precision turns the '0' flag off, as in the C library. */
    int zero_pad = spec->pad == '0' && !spec->left && spec->precision < 0;
    if (!spec->left && !zero_pad)
        emit_repeated(sink, ' ', padding);
    if (negative)
        emit(sink, '-');
    // Zero padding has to follow the sign: -42 with "%05d" gives "-0042".
    if (zero_pad)
        emit_repeated(sink, '0', padding);
    emit_repeated(sink, '0', zeros);
    for (int i = digit_count; i > 0; i--)
        emit(sink, text[sizeof text - i]);
    if (spec->left)
        emit_repeated(sink, ' ', padding);
}

// Takes a width or precision from the arguments for '*', otherwise from the digits. With no digits
// it returns 0 and leaves the format where it was.
int read_count(const char **format, va_list *args)
{
    if (**format == '*') {
        (*format)++;
        return va_arg(*args, int);
    }
    int n = 0;
    while (**format >= '0' && **format <= '9')
        n = 10 * n + (*(*format)++ - '0');
    return n;
}

// Enters with the format just past the '%' and leaves it past the conversion character. Arguments
// are taken in the order '*' width, '*' precision, value.
void format_one(struct format_sink *sink, const char **format, va_list *args)
{
    struct conversion spec = {0, ' ', 0, -1};
    // A leading 0 is eaten here as a flag, so "%08x" leaves just the 8 to be read as the width.
    for (;; (*format)++) {
        if (**format == '-')
            spec.left = 1;
        else if (**format == '0')
            spec.pad = '0';
        else
            break;
    }
    spec.width = read_count(format, args);
    // Only '*' can give a negative width; -5 means left-aligned in 5 columns.
    if (spec.width < 0) {
        spec.left = 1;
        spec.width = -spec.width;
    }
    if (**format == '.') {
        (*format)++;
        // A '.' without digits means precision 0. A negative '*' value acts as no precision,
        // because the tests on it treat any value below 0 alike.
        spec.precision = read_count(format, args);
    }
    while (**format == 'l' || **format == 'h' || **format == 'z')
        (*format)++;
    char c = *(*format)++;
    switch (c) {
    case 'd':
    case 'i': {
        long value = va_arg(*args, long);
        // Negating in unsigned arithmetic keeps the lowest long valid: -2147483648 becomes
        // 2147483648, which a long cannot hold.
        unsigned long magnitude = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
        emit_number(sink, &spec, magnitude, value < 0, 10, 0);
        break;
    }
    case 'u':
        emit_number(sink, &spec, va_arg(*args, unsigned long), 0, 10, 0);
        break;
    case 'x':
    case 'X':
        emit_number(sink, &spec, va_arg(*args, unsigned long), 0, 16, c == 'X');
        break;
    case 'c': {
        char ch = (char)va_arg(*args, int);
        emit_field(sink, &spec, &ch, 1);
        break;
    }
    case 's': {
        const char *text = va_arg(*args, const char *);
        if (!text)
            text = "(null)";
        int length = 0;
        // The precision also bounds the reading: "%.3s" looks at no more than three characters, so
        // such text needs no terminator.
        while (text[length] && (spec.precision < 0 || length < spec.precision))
            length++;
        spec.pad = ' ';
        emit_field(sink, &spec, text, length);
        break;
    }
    case '%':
        emit(sink, '%');
        break;
    default: /* an unknown conversion is printed as it stands */
        emit(sink, '%');
        // For a format that ends in a lone '%', c is the terminator. Stepping back onto it lets
        // the loop in format_all stop there instead of running past the end.
        if (c)
            emit(sink, c);
        else
            (*format)--;
        break;
    }
}

int format_all(struct format_sink *sink, const char *format, va_list args)
{
    va_list copy;
    // format_one needs the address of a va_list so that each conversion continues after the last
    // one's arguments. A local copy gives that even where va_list is an array type, which decays
    // to a pointer as a parameter.
    va_copy(copy, args);
    while (*format) {
        if (*format != '%') {
            emit(sink, *format++);
            continue;
        }
        format++;
        format_one(sink, &format, &copy);
    }
    va_end(copy);
    // Text that fits ends at its own length, cut text at the last byte; a size of 0 leaves the
    // buffer untouched, so it may then be null.
    if (!sink->stream && sink->size > 0)
        sink->buffer[sink->length < sink->size ? sink->length : sink->size - 1] = 0;
    return (int)sink->length;
}

} // namespace

extern "C" {

int vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    struct format_sink sink = {buffer, size, 0, 0};
    return format_all(&sink, format, args);
}

int snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int fprintf(FILE *stream, const char *format, ...)
{
    struct format_sink sink = {0, 0, stream, 0};
    va_list args;
    va_start(args, format);
    int n = format_all(&sink, format, args);
    va_end(args);
    // emit ignores the result of fputc, so a failed write shows up only in the stream's error
    // flag.
    return ferror(stream) ? -1 : n;
}

int printf(const char *format, ...)
{
    struct format_sink sink = {0, 0, stdout, 0};
    va_list args;
    va_start(args, format);
    int n = format_all(&sink, format, args);
    va_end(args);
    return ferror(stdout) ? -1 : n;
}

} // extern "C"
