/* The web page shows the console in UTF-8: nothing to convert. */
#include "platform/dos.h"

int dos_console_text(const char *utf8, char *out, unsigned out_size)
{
    (void)utf8;
    (void)out;
    (void)out_size;
    return 0;
}
