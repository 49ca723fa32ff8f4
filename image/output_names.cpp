#include "image/output_names.h"

#include "driver/run_state.h"
#include "platform/dos.h"

#include <stdio.h>
#include <string.h>

/* Enough for any run; a bound, so that names cut short by the room left
 * cannot keep the search going. */
enum { SUFFIX_MAX = 100000 };

/* name: the file name just written into out_path, with room bytes for
 * it; index as given to make_output_name. */
static void keep_output_name_apart(char *name, size_t room, int index)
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

void make_output_name(int index)
{
    char *name = strrchr(out_path, DOS_SEPARATOR);
    name = name ? name + 1 : out_path + 2; /* a bare drive: "B:" */
    size_t room = sizeof out_path - (size_t)(name - out_path);
    if (index < 0) {
        snprintf(name, room, "%s%s", in_name, ".bmp");
    } else {
        /* Five characters of an 8.3 name leave room for the number; a
         * longer host name keeps all of itself, so two long names that
         * share their first five characters never write over each other's
         * images. */
        size_t kept = strlen(in_name) > 8 ? strlen(in_name) : 5;
        snprintf(name, room, "%.*s%03u%s", (int)kept, in_name, (unsigned)index, ".bmp");
    }
    keep_output_name_apart(name, room, index);
}
