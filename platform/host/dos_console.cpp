/* The console's encoding: Shift-JIS (as CP932, whose 0x5C is the ASCII
 * backslash) when the locale's codeset asks for it, UTF-8 otherwise. The
 * locale is read from LC_ALL, LC_CTYPE and LANG in that order, as POSIX
 * gives their precedence, without needing the locale to be installed. */
#include "platform/dos.h"

#include <iconv.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

static const char *locale_name(void)
{
    static const char *const variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *variable : variables) {
        const char *value = getenv(variable);
        if (value && *value)
            return value;
    }
    return "";
}

static bool locale_wants_sjis(void)
{
    const char *dot = strchr(locale_name(), '.');
    if (!dot)
        return false;
    static const char *const codesets[] = {"sjis", "shift_jis", "shift-jis",
                                           "shiftjis", "cp932", "windows-31j",
                                           "mskanji"};
    for (const char *codeset : codesets) {
        size_t n = strlen(codeset);
        if (strncasecmp(dot + 1, codeset, n) == 0 && (dot[1 + n] == 0 || dot[1 + n] == '@'))
            return true;
    }
    return false;
}

int dos_console_text(const char *utf8, char *out, unsigned out_size)
{
    static int wants_sjis = -1;
    if (wants_sjis < 0)
        wants_sjis = locale_wants_sjis() ? 1 : 0;
    if (!wants_sjis || out_size == 0)
        return 0;
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == (iconv_t)-1)
        return 0;
    char *in = const_cast<char *>(utf8);
    size_t in_left = strlen(utf8);
    char *to = out;
    size_t out_left = out_size - 1;
    size_t done = iconv(cd, &in, &in_left, &to, &out_left);
    iconv_close(cd);
    if (done == (size_t)-1)
        return 0;
    *to = 0;
    return 1;
}
