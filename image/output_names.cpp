#include "image/output_names.h"

#include "driver/run_state.h"
#include "platform/dos.h"

#include <stdio.h>

/* Enough for any run; a bound, so that names cut short by the room left
 * cannot keep the search going. */
enum { SUFFIX_MAX = 100000 };

void keep_output_name_apart(char *name, size_t room, int index)
{
    if (!dos_output_written(out_path))
        return;
    char number[16] = "";
    if (index >= 0) {
        snprintf(number, sizeof number, "%03u", (unsigned)index);
        snprintf(name, room, "%s%s.bmp", in_name, number);
        if (!dos_output_written(out_path))
            return;
    }
    snprintf(name, room, "%s%s%s.bmp", in_name, in_ext, number);
    for (unsigned suffix = 2; dos_output_written(out_path) && suffix < SUFFIX_MAX; suffix++)
        snprintf(name, room, "%s%s%s-%u.bmp", in_name, in_ext, number, suffix);
}
