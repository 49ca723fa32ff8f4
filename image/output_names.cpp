#include "image/output_names.h"

#include "driver/run_state.h"
#include "platform/dos.h"

#include <stdio.h>
#include <string.h>

/* The families of names an input's images can take, in the order they are
 * tried; FAMILY_FILE + k, k = 1, 2, ..., is the whole file name with -(k+1)
 * before ".bmp". SUFFIX_MAX bounds the search, so that names cut short by
 * the room left cannot keep it going. */
enum { FAMILY_SHORT = 0, FAMILY_BASE = 1, FAMILY_FILE = 2, SUFFIX_MAX = 100000 };

/* The family this input's images take, decided at its first numbered
 * image (or at its un-numbered one, for an input that has no other). */
static unsigned input_family = FAMILY_SHORT;
static int family_decided = 0;

/* The image found by a search (output_names_found_image): its offset in
 * the file, or -1 while the names are a file's or a pack's, and the number
 * its first colour table takes. */
static dos_offset found_offset = -1;
static int found_first = 0;

static int naming_found_image(void)
{
    return DOS_UNIX_COMMAND_LINE && found_offset >= 0;
}

/* The input's name as a family takes it: the base name, and for the file
 * families its extension too. */
static char stem[DOS_NAME_SIZE + DOS_EXT_SIZE];

/* The name of image index (-1: un-numbered) in family into name, with room
 * bytes: the stem's part, the number, the suffix, ".bmp". Where names have
 * a length limit the stem gives way, at a character's boundary, so that the
 * number and the suffix always stay. */
static void format_name(char *name, size_t room, int index, unsigned family)
{
    snprintf(stem, sizeof stem, "%s%s", in_name, family >= FAMILY_FILE ? in_ext : "");
    char tail[48];
    int length = 0;
    tail[0] = 0;
    if (naming_found_image() && index >= 0) {
        length = snprintf(tail, sizeof tail, "_%08llX", (unsigned long long)found_offset);
        if (index > found_first)
            length += snprintf(tail + length, sizeof tail - (size_t)length, "_%d",
                               index - found_first);
    } else if (index >= 0) {
        length = snprintf(tail, sizeof tail, "%03u", (unsigned)index);
    }
    if (family > FAMILY_FILE)
        length += snprintf(tail + length, sizeof tail - (size_t)length, "-%u",
                           family - FAMILY_FILE + 1);
    /* DOS writes BMP files only; the host may write PNG (platform/dos.h). */
    if (DOS_UNIX_COMMAND_LINE)
        snprintf(tail + length, sizeof tail - (size_t)length, "%s", dos_output_extension());
    else
        snprintf(tail + length, sizeof tail - (size_t)length, ".bmp");
    unsigned kept = (unsigned)strlen(stem);
    /* Five characters of an 8.3 name leave room for the number; a longer
     * host name keeps all of itself, so two long names that share their
     * first five characters never write over each other's images. A found
     * image's name has room for its offset on the host. */
    if (family == FAMILY_SHORT && index >= 0 && kept <= 8 && !naming_found_image())
        kept = dos_name_cut(stem, 5);
    if (DOS_NAME_MAX > 0 && kept + strlen(tail) > (size_t)DOS_NAME_MAX)
        kept = dos_name_cut(stem, DOS_NAME_MAX - (unsigned)strlen(tail));
    snprintf(name, room, "%.*s%s", (int)kept, stem, tail);
}

/* The first family from first on whose name for index was not written in
 * this run (the host remembers them; DOS keeps its 8.3 names). The
 * un-numbered name is the same in the short and the base family. */
static unsigned first_free_family(char *name, size_t room, int index, unsigned first)
{
    unsigned family = first;
    for (;; family++) {
        if ((index < 0 || naming_found_image()) && family == FAMILY_BASE)
            continue;
        format_name(name, room, index, family);
        if (!dos_output_written(out_path) || family >= FAMILY_FILE + SUFFIX_MAX)
            return family;
    }
}

void make_output_name(int index)
{
    char *name = strrchr(out_path, DOS_SEPARATOR);
    name = name ? name + 1 : out_path + 2; /* a bare drive: "B:" */
    size_t room = sizeof out_path - (size_t)(name - out_path);
    if (index < 0) {
        family_decided = 0; /* each input is named first without a number */
        if (DOS_UNIX_COMMAND_LINE)
            found_offset = -1;
    }
    if (!family_decided) {
        input_family = first_free_family(name, room, index, FAMILY_SHORT);
        family_decided = index >= 0;
        return;
    }
    /* An image whose name in its input's family was written already (by
     * an input of another family) still loses nothing: it alone moves on. */
    first_free_family(name, room, index, input_family);
}

void output_names_found_image(dos_offset offset, int first_number)
{
    found_offset = offset;
    found_first = first_number;
}

void output_names_reset(void)
{
    input_family = FAMILY_SHORT;
    family_decided = 0;
    found_offset = -1;
    found_first = 0;
}
