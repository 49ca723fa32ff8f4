/* dos_report and its company on the host: what a Linux user needs beyond
 * the console texts, on standard error. */
#include "platform/posix/dos_reports.h"

#include "image/file_search.h"
#include "platform/dos.h"
#include "platform/model/machine.h"
#include "platform/model/window.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

/* A report as it was made, kept until it can be said. */
struct report {
    int id;
    std::string path;
    bool has_path;
    double offset;
    unsigned long value;
    unsigned long second;
    int error;
    std::string line; /* without its line feed */
};

bool stderr_enabled = true;
const struct report_sink *sink = nullptr;
bool line_open;
/* A save note has broken the open line on the terminal: what follows
 * stands below it anyway. */
bool line_broken;
std::vector<report> held; /* reports waiting for the end of the open line */
std::unordered_set<std::string> written;
/* Folders that take a name in any ASCII case for one file; the names
 * written there with their letters in lower case, and the identities of
 * the files completed there. */
std::unordered_set<std::string> folding_folders;
std::unordered_set<std::string> written_folded;
std::set<std::pair<dev_t, ino_t>> written_identities;
int stderr_joins_stdout = -1; /* unknown until the first report */
std::string image_title;     /* the window's title for the image shown */
std::string saved_note;      /* the last save, until the next image is shown */
std::string title_now;       /* the window's title as last set, without the keys */

/* What the keys do, in the title while a prompt waits for one. */
const char keys_note[] = " - S saves and moves on, ESC ends, any other key moves on";

void set_title(const std::string &title)
{
    title_now = title;
    window_set_title(title.c_str());
}

void write_now(const std::string &text)
{
    if (!stderr_enabled)
        return;
    fflush(stdout); /* what the console line holds comes first */
    fputs(text.c_str(), stderr);
    fflush(stderr);
}

/* Whether standard error goes where standard output goes (one terminal,
 * pipe or file): only then can a report run into the console's line. */
bool stderr_shares_stdout(void)
{
    if (stderr_joins_stdout < 0) {
        struct stat out, err;
        stderr_joins_stdout = fstat(STDOUT_FILENO, &out) == 0 &&
                              fstat(STDERR_FILENO, &err) == 0 &&
                              out.st_dev == err.st_dev && out.st_ino == err.st_ino;
    }
    return stderr_joins_stdout == 1;
}

/* Whether a report now would run into the console's open line: on
 * standard error, where the two share a terminal, pipe or file; in the
 * page, which shows each report with the file it is about, always while
 * the line is open. */
bool line_would_be_split(void)
{
    if (sink)
        return line_open;
    return line_open && !line_broken && stderr_shares_stdout();
}

void say(const report &r)
{
    if (!sink) {
        write_now(r.line + "\n");
        return;
    }
    fflush(stdout); /* the console text before it reaches the page first */
    sink->report(r.id, r.has_path ? r.path.c_str() : nullptr, r.offset, r.value, r.second,
                 r.error, r.line.c_str());
}

void say_or_hold(const report &r)
{
    if (line_would_be_split())
        held.push_back(r);
    else
        say(r);
}

/* The held reports' lines, one after another. */
std::string held_lines(void)
{
    std::string lines;
    for (const report &r : held)
        lines += r.line + "\n";
    return lines;
}

/* A save is confirmed when it happens: in the window's title at once, and
 * on standard error as soon as the console's line allows. On a terminal
 * that the line shares, that is now: the note breaks the line (which then
 * ends below it); into a file or pipe shared with standard output it
 * waits for the line's end, so that the lines stay whole there. */
void report_saved(const report &r)
{
    saved_note = "saved " + r.path;
    set_title(image_title + " - " + saved_note);
    if (!sink && line_would_be_split() && isatty(STDERR_FILENO)) {
        write_now("\n" + held_lines() + r.line + "\n");
        held.clear();
        line_broken = true;
        return;
    }
    say_or_hold(r);
}

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char *pattern, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

/* What a name that is neither a folder nor a regular file is. */
std::string file_kind(mode_t mode)
{
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

/* Why a name is not there as what it should be, asked of the file system
 * after the fact: the folder of the search, or the output folder. */
std::string why_not(const char *path, bool folder_wanted)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return strerror(errno);
    if (S_ISDIR(st.st_mode)) {
        if (folder_wanted)
            return "found, but not readable as a folder";
        std::string folder = path;
        if (folder.back() != '/')
            folder += '/';
        return "is a folder: give a pattern, as in '" + folder + "*.tim'";
    }
    if (S_ISREG(st.st_mode))
        return folder_wanted ? "not a folder" : "cannot be read as a file";
    return folder_wanted ? "not a folder but " + file_kind(st.st_mode) : "not a regular file";
}

/* The output folder of an output file's path: all before its last '/'. */
std::string folder_of_output(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash && slash != path ? std::string(path, slash - path) : std::string(path);
}

/* A symbolic link whose file does not exist. */
bool dangling_link(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && stat(path, &st) != 0;
}

/* Where the symbolic link path leads, as it says it. */
std::string link_text(const char *path)
{
    char to[4096];
    ssize_t length = readlink(path, to, sizeof to - 1);
    return "-> " + std::string(to, length > 0 ? (size_t)length : 0);
}

bool ends_in_pac(const char *path)
{
    size_t length = strlen(path);
    return length >= 4 && strcasecmp(path + length - 4, ".pac") == 0;
}

/* Bits 0-2 of the flags are the pixel mode, bit 3 the colour-table flag. */
std::string flags_reason(unsigned long flags)
{
    switch (flags & 7) {
    case 0: return "4-bit TIM images without a colour table are read only by grelvo --scan "
                   "(with a grey ramp for their colours)";
    case 1: return "8-bit TIM images without a colour table are read only by grelvo --scan "
                   "(with a grey ramp for their colours)";
    case 3: return "24-bit TIM images are read only by grelvo --scan";
    case 4: return "mixed-format TIM images are not read (their pixels have no one depth "
                   "to be read at)";
    default:
        return format("TIM flags 0x%08lX are not read (pixel mode %lu, in bits 0-2, is no TIM "
                      "mode grelvo reads: 0 and 1 with a colour table, 2; with --scan also 0 "
                      "and 1 without one, and 3)", flags, flags & 7);
    }
}

/* The pixel mode and colour-table flag, in words. */
std::string mode_words(unsigned long flags)
{
    const char *depth = (flags & 7) == 3 ? "a 24-bit image" : "a 16-bit image";
    switch (flags & 15) {
    case 0: return "a 4-bit image without a colour table";
    case 1: return "an 8-bit image without a colour table";
    case 8: return "a 4-bit image with colour tables";
    case 9: return "an 8-bit image with colour tables";
    default: return std::string(depth) + ((flags & 8) ? " (its colour-table block passed over)"
                                                       : "");
    }
}

/* Why an image was not read, as the reason of a report. */
std::string image_reason(enum dos_report_id id, unsigned long value)
{
    switch (id) {
    case DOS_REPORT_TIM_SHORT:
        return value == 0 ? std::string("the file is empty")
                          : format("%lu bytes, fewer than a TIM header's 20", value);
    case DOS_REPORT_TIM_NOT_TIM:
        return format("not a TIM image (it begins %02lX %02lX %02lX %02lX, not 10 00 00 00)",
                      value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                      (value >> 24) & 0xFF);
    case DOS_REPORT_TIM_FLAGS:
        return flags_reason(value);
    case DOS_REPORT_TIM_TOO_WIDE:
        return format("rows of %lu 16-bit units are wider than the 1024 grelvo reads", value);
    case DOS_REPORT_TIM_NO_PIXEL_BLOCK:
        return format("its pixel block (offset %lu) lies past the end of the file", value);
    default:
        return "no image";
    }
}

/* What was read of an image, or left out, in the notes on it. */
std::string image_note(enum dos_report_id id, unsigned long value, unsigned long second)
{
    switch (id) {
    case DOS_REPORT_TIM_RESERVED_FLAGS:
        return format("TIM flags 0x%08lX: bits 4-31 are reserved and are ignored; read as %s",
                      value, mode_words(value).c_str());
    case DOS_REPORT_TIM_CUT_SHORT:
        return format("cut short: the file holds %lu of its %lu bytes of pixel data; the rest "
                      "is black", value, second);
    case DOS_REPORT_TIM_SAVED_SHORTER:
        return format("only %lu of its %lu rows are shown and saved: rows past the end of the "
                      "file are made black only up to 1 MiB, or as much as the file holds",
                      value, second);
    case DOS_REPORT_TIM_TABLES_PAST_BLOCK:
        return format("it claims %lu colour tables, its colour-table block holds %lu: only "
                      "those are read", second, value);
    case DOS_REPORT_TIM_TABLES_NOT_SAVED:
        return format("its %lu further colour table%s give%s no file: most of its pixel data "
                      "lies past the end of the file", value, value == 1 ? "" : "s",
                      value == 1 ? "s" : "");
    case DOS_REPORT_TIM_SWATCH:
        return format("an image without pixels (%lux%lu): each colour table is saved as a "
                      "swatch, one 16x16 square a colour", value, second);
    case DOS_REPORT_TIM_NO_PIXELS:
        return format("a 16-bit image without pixels (%lux%lu): nothing to save", value, second);
    case DOS_REPORT_TIM_NO_PIXELS_24BIT:
        return format("a 24-bit image without pixels (%lux%lu): nothing to save", value, second);
    case DOS_REPORT_TIM_GREY_RAMP:
        return value == 0 ? "a 4-bit image without a colour table: shown and saved with a grey "
                            "ramp, colour i grey i x 17 (its pixels are its own indices)"
                          : "an 8-bit image without a colour table: shown and saved with a grey "
                            "ramp, colour i grey i (its pixels are its own indices)";
    case DOS_REPORT_TIM_TRAILING:
        return format("%lu bytes after its image are not read%s: a .tim file gives its first "
                      "image only (grelvo --scan finds every image in it)", value,
                      second ? " (they begin with another TIM image)" : "");
    default:
        return "";
    }
}

const char *mode_name(unsigned long mode)
{
    switch (mode) {
    case 0: return "4-bit";
    case 1: return "8-bit";
    case 2: return "16-bit";
    default: return "24-bit";
    }
}

std::string plural(unsigned long count, const char *one, const char *many)
{
    return format("%lu %s", count, count == 1 ? one : many);
}

std::string system_reason(int error)
{
    return error ? strerror(error) : "failed";
}

/* A block whose length is the format's 12 + 2 x factors (exact) and
 * padding. */
std::string padded_text(const char *block, const char *factors, unsigned long length,
                        unsigned long exact)
{
    return format("its %s block's length is %lu, %lu bytes more than the format's 12 + 2 x %s "
                  "= %lu (padding); read all the same", block, length, length - exact, factors,
                  exact);
}

/* The search of any file (--scan): where each image was, and what it
 * found in all. */
std::string scan_text(enum dos_report_id id, const char *path, dos_offset offset,
                      unsigned long value, unsigned long second, int error)
{
    std::string at = std::string("grelvo: ") + (path ? path : "") + ": ";
    std::string where = format("TIM image at offset %lld (0x%llX): ", (long long)offset,
                               (unsigned long long)offset);
    std::string header = format("TIM header at offset %lld (0x%llX): ", (long long)offset,
                                (unsigned long long)offset);
    switch (id) {
    case DOS_REPORT_SCAN_FOUND: {
        std::string text = at + where + format("%s, %lux%lu", mode_name(value & 0xFF),
                                               second >> 16, second & 0xFFFF);
        unsigned long tables = value >> 8;
        if (tables > 0)
            text += ", " + plural(tables, "colour table", "colour tables");
        else if ((value & 0xFF) <= 1)
            text += ", no colour table";
        return text;
    }
    case DOS_REPORT_SCAN_CUT_SHORT:
        return at + header + format("cut short by the end of the file: its image needs %lu "
                                    "bytes or more, the file holds %lu from there; not taken",
                                    second, value);
    case DOS_REPORT_SCAN_TABLE_PADDED:
        return at + where + padded_text("colour-table", "entries x tables", value, second);
    case DOS_REPORT_SCAN_TABLE_COUNT_ZERO:
        return at + where + format("its colour-table block gives 0 entries and 0 tables; "
                                   "its length, %lu, holds %s: read as the PlayStation reads "
                                   "it", value, plural(second, "table", "tables").c_str());
    case DOS_REPORT_SCAN_PIXEL_PADDED:
        return at + where + padded_text("pixel", "width x height", value, second);
    case DOS_REPORT_SCAN_PIXEL_HEADLESS:
        return at + where + format("its pixel block's length is %lu: 2 x width x height, "
                                   "without the block's 12-byte head (the format says %lu); "
                                   "read by its width and height", value, second);
    case DOS_REPORT_SCAN_PIXEL_OTHER:
        return at + where + format("its pixel block's length is %lu, not the format's %lu; "
                                   "its colour-table block is exact, so the pixels are read "
                                   "by their width and height, as the PlayStation reads them",
                                   value, second);
    case DOS_REPORT_SCAN_REFUSED_TABLE_LENGTH:
        return at + header + format("not taken: its colour-table block's length is %lu, not "
                                    "12 + 2 x entries x tables = %lu", value, second);
    case DOS_REPORT_SCAN_REFUSED_PIXEL_LENGTH:
        return at + header + format("not taken: its pixel block's length is %lu, neither "
                                    "12 + 2 x width x height = %lu nor 2 x width x height, "
                                    "and its colour-table block is not exact", value, second);
    case DOS_REPORT_SCAN_REFUSED_PIXEL_BLOCK:
        return at + header + format("not taken: its pixel block (width %lu, height %lu, at "
                                    "x %lu, y %lu) is not inside the 1024x512 frame buffer, "
                                    "or has no pixels", value & 0xFFFF, value >> 16,
                                    second & 0xFFFF, second >> 16);
    case DOS_REPORT_SCAN_REFUSED_COUNT:
        return at + plural(value, "candidate", "candidates") +
               " passed over (headers that do not hold together, or that the end of the "
               "file cuts short)" +
               (second ? format("; %lu more notes on them and on lengths not said past the "
                                "first %d (grelvo --list lists every one)",
                                second, SCAN_NOTES_MAX)
                       : std::string());
    case DOS_REPORT_SCAN_READ_ERROR:
        return at + format("read error at offset %lld: ", (long long)offset) +
               system_reason(error) +
               "; the search ends here (the images found before it are kept)";
    case DOS_REPORT_SCAN_OUTSIDE_SECTORS:
        return at + format("and %lu bytes outside its raw sectors, in %s, searched as they "
                           "are", value, plural(second, "stretch", "stretches").c_str());
    case DOS_REPORT_SCAN_NOT_READ:
        return at + where + image_reason((enum dos_report_id)value, second);
    case DOS_REPORT_SCAN_COUNT:
        if (value == 0)
            return at + "no TIM image found";
        return at + plural(value, "TIM image", "TIM images") + " found" +
               (second ? format(", %lu of them not read", second) : std::string());
    case DOS_REPORT_SCAN_RAW:
        return at + "a raw CD image (2352-byte sectors, each found by its sync pattern): "
                    "searched the user data of " + plural(value, "sector", "sectors") +
               format(" (Mode 1, Mode 2 Form 1); %lu passed over (Form 2, other modes)",
                      second);
    default:
        return at;
    }
}

bool variable_set(const char *name)
{
    const char *value = getenv(name);
    return value && *value;
}

/* Neither a display named nor a machine chosen: a run that would show its
 * images converts, and nothing else has said why. */
bool no_display_at_all(void)
{
    return !variable_set("DISPLAY") && !variable_set("WAYLAND_DISPLAY") &&
           !variable_set("GRELVO_MACHINE");
}

/* A PC-98 chosen by GRELVO_MACHINE with no screen that grelvo shows images
 * on: neither the PC-9821's 256-colour mode nor a GA-1024 board. */
bool machine_without_screen(void)
{
    const struct machine_config *machine = machine_get();
    return variable_set("GRELVO_MACHINE") && machine->pc98 && !machine->pc9821_bios &&
           !machine->ga_board;
}

/* The folder part of a pattern ("." when it has none). */
std::string folder_of(const char *pattern)
{
    const char *slash = strrchr(pattern, '/');
    return slash ? std::string(pattern, slash - pattern + 1) : std::string(".");
}

std::string report_text(enum dos_report_id id, const char *path, dos_offset offset,
                        unsigned long value, unsigned long second, int error)
{
    std::string at = std::string("grelvo: ") + (path ? path : "") + ": ";
    if ((id >= DOS_REPORT_TIM_RESERVED_FLAGS && id <= DOS_REPORT_TIM_TRAILING) ||
        id == DOS_REPORT_TIM_GREY_RAMP || id == DOS_REPORT_TIM_NO_PIXELS_24BIT) {
        if (offset >= 0)
            at += format("image at offset %lld: ", (long long)offset);
        return at + image_note(id, value, second);
    }
    if ((id >= DOS_REPORT_SCAN_FOUND && id <= DOS_REPORT_SCAN_RAW) ||
        (id >= DOS_REPORT_SCAN_TABLE_PADDED && id <= DOS_REPORT_SCAN_OUTSIDE_SECTORS))
        return scan_text(id, path, offset, value, second, error);
    switch (id) {
    case DOS_REPORT_PNG_NOT_HERE:
        return at + "not here: the page writes PNG files itself (its choice of PNG or BMP)";
    case DOS_REPORT_NO_SUCH_FILE:
        return at + why_not(path, false);
    case DOS_REPORT_NO_MATCH:
        return at + "no file matches";
    case DOS_REPORT_FOLDER_NOT_SEARCHED:
        return at + "cannot search " + folder_of(path) + ": " + system_reason(error);
    case DOS_REPORT_BAD_OPTION:
        if (strncmp(path, "--", 2) == 0)
            return at + "not an option (grelvo --help lists them)";
        return at + "not an option (the option is -b, -c or -k, after the long options; "
                    "grelvo --help lists them)";
    case DOS_REPORT_NO_PATTERN:
        return at + "no file pattern after the option";
    case DOS_REPORT_TOO_MANY_ARGUMENTS:
        return format("grelvo: too many arguments (%lu names; a pattern and an output folder "
                      "at most): quote the pattern, as in grelvo -c '*.tim' out, so that "
                      "grelvo expands it and not the shell", value);
    case DOS_REPORT_DIRECTORY_NOT_FOUND:
        if (value)
            return at + "output folder name too long";
        /* An option after the pattern is taken for the output folder. */
        return at + why_not(path, true) +
               (path[0] == '-' ? " (an option is taken only before the names, after the long "
                                 "options)" : "");
    case DOS_REPORT_NOT_READ:
        /* The page offers its own choice of the pack; the command line has
         * --pack. */
        if (!ends_in_pac(path))
            return at + "not read: grelvo reads .tim files and face.pac";
        return at + "not read: a pack is read only when named face.pac" +
               (sink ? "" : " (grelvo --pack reads any .pac file as one)");
    case DOS_REPORT_INPUT_NOT_OPENED:
        return at + system_reason(error);
    case DOS_REPORT_OUTPUT_NOT_CREATED:
        if (error == ENOENT && dangling_link(path))
            return at + "a symbolic link to a file that does not exist (" + link_text(path) +
                   "): not written through it, as cp does not";
        /* The output folder is a file: most often the second name of a
         * pattern the shell expanded. */
        if (error == ENOTDIR)
            return "grelvo: " + folder_of_output(path) + ": not a folder, so " + path +
                   " cannot be made (quote the pattern, as in grelvo -c '*.tim' out, if the "
                   "shell expanded it)";
        return at + system_reason(error);
    case DOS_REPORT_OUTPUT_NOT_WRITTEN:
        return at + system_reason(error) + " (the unfinished file is removed)";
    case DOS_REPORT_SAVED:
        return std::string("grelvo: saved ") + path;
    case DOS_REPORT_OUTPUT_IN_PLACE:
        return at + "written in place, as cp writes it: its folder takes no new name, so the "
                    "old file could not be replaced whole";
    case DOS_REPORT_OUTPUT_LEFTOVERS_REMOVED:
        return at + format("removed %s of runs that have ended (.grelvo-*.part)",
                           plural(value, "unfinished file", "unfinished files").c_str());
    case DOS_REPORT_OUTPUT_BOUND:
        if (offset >= 0)
            at += format("image at offset %lld: ", (long long)offset);
        return at + format("its files would pass %lu bytes, the most one input makes (%d times "
                           "its size, at least %d MiB): its further images and colour tables "
                           "give no file", value, OUTPUT_BOUND_TIMES, OUTPUT_BOUND_MIN_MIB);
    case DOS_REPORT_NOT_A_FOLDER:
        return at + why_not(path, true) + " (with several names, the last is the output folder)";
    case DOS_REPORT_CONVERTING_WITHOUT_DISPLAY: {
        std::string into = std::string("converting every image into ") +
                           (path ? path : "the current folder");
        if (machine_without_screen())
            return std::string("grelvo: GRELVO_MACHINE=") + machine_get()->name +
                   ": no screen to show images on (neither the PC-9821's 256-colour mode nor "
                   "a GA-1024 board): " + into;
        if (!no_display_at_all())
            return ""; /* GRELVO_MACHINE=none asks for it; a failed display said why */
        return "grelvo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): " + into;
    }
    case DOS_REPORT_STDOUT_NOT_WRITTEN:
        return "grelvo: standard output: " + system_reason(error);
    case DOS_REPORT_OPTION_WITHOUT_VALUE:
        return at + "no value after the option (grelvo --help)";
    case DOS_REPORT_OPTION_BAD_VALUE:
        return at + "not a value the option takes (grelvo --help)";
    case DOS_REPORT_ALPHA_WITHOUT_PNG:
        return at + "only PNG files have alpha: give --png as well (BMP files stay opaque)";
    case DOS_REPORT_LIST_NOT_WRITTEN:
        return "grelvo: standard output: " + system_reason(error) + " (the list of " +
               (path ? path : "") + " is not complete)";
    default:
        break;
    }
    if (offset >= 0)
        return at + format("scan stopped at offset %lld: ", (long long)offset) + image_reason(id, value);
    return at + image_reason(id, value);
}

} // namespace

void report_line(const char *text)
{
    say_or_hold(report{-1, std::string(), false, -1, 0, 0, 0, text});
}

/* One report on its way: a save is told as soon as it can be. */
static void make_report(enum dos_report_id id, const char *path, dos_offset offset,
                        unsigned long value, unsigned long second, int error)
{
    std::string line = report_text(id, path, offset, value, second, error);
    if (line.empty())
        return;
    report r{(int)id, path ? path : "", path != nullptr, (double)offset, value, second, error,
             line};
    if (id == DOS_REPORT_SAVED)
        report_saved(r);
    else
        say_or_hold(r);
}

void dos_report(enum dos_report_id id, const char *path, dos_offset offset, unsigned long value)
{
    int error = errno; /* the failed call's, before anything here changes it */
    make_report(id, path, offset, value, 0, error);
}

void dos_report_counts(enum dos_report_id id, const char *path, dos_offset offset,
                       unsigned long value, unsigned long second)
{
    int error = errno;
    make_report(id, path, offset, value, second, error);
}

void dos_console_line(int open)
{
    bool ended = line_open && !open;
    line_open = open != 0;
    line_broken = false;
    if (!line_open && !held.empty()) {
        if (sink) {
            for (const report &r : held)
                say(r);
        } else {
            write_now(held_lines()); /* one write for them all */
        }
        held.clear();
    }
    if (ended && sink)
        sink->line_ended();
}

/* The title names the image, and the save that came just before it (S
 * goes on to the next image at once, so this is where a save shows). */
void dos_image_shown(const char *name, const char *ext, int number)
{
    image_title = std::string("grelvo - ") + name + ext;
    if (number >= 0)
        image_title += format(" [%d]", number);
    std::string title = image_title;
    if (!saved_note.empty())
        title += " - " + saved_note;
    saved_note.clear();
    set_title(title);
}

void reports_prompt_waits(void)
{
    window_set_title((title_now + keys_note).c_str());
}

namespace {

/* The folder of path, with its separator ("" for none), and the name. */
std::pair<std::string, std::string> folder_and_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    size_t name = slash == std::string::npos ? 0 : slash + 1;
    return {path.substr(0, name), path.substr(name)};
}

/* path with the ASCII letters of its name in lower case. */
std::string folded(const std::string &path)
{
    std::pair<std::string, std::string> parts = folder_and_name(path);
    for (char &c : parts.second)
        c = dos_ascii_lower(c);
    return parts.first + parts.second;
}

bool in_folding_folder(const std::string &path)
{
    return !folding_folders.empty() && folding_folders.count(folder_and_name(path).first);
}

} // namespace

void written_files_add(const char *path)
{
    written.insert(path);
    if (in_folding_folder(path))
        written_folded.insert(folded(path));
}

void written_files_fold(const char *path)
{
    std::string folder = folder_and_name(path).first;
    if (!folding_folders.insert(folder).second)
        return;
    for (const std::string &path : written)
        if (folder_and_name(path).first == folder)
            written_folded.insert(folded(path));
}

void written_files_complete(const char *path)
{
    struct stat st;
    if (in_folding_folder(path) && lstat(path, &st) == 0)
        written_identities.insert({st.st_dev, st.st_ino});
}

/* In a folder that folds names, the name is also taken when it names, as
 * the folder compares names, a file of this run. */
int dos_output_written(const char *path)
{
    if (written.count(path))
        return 1;
    if (!in_folding_folder(path))
        return 0;
    if (written_folded.count(folded(path)))
        return 1;
    struct stat st;
    return lstat(path, &st) == 0 && written_identities.count({st.st_dev, st.st_ino}) ? 1 : 0;
}

void reports_use_stderr(int enabled)
{
    stderr_enabled = enabled != 0;
}

/* The list: standard output's own descriptor, kept for it, while the
 * stream stdout goes to /dev/null. */
static FILE *list_stream = nullptr;

void dos_list_start(void)
{
    if (list_stream)
        return;
    fflush(stdout);
    int fd = dup(STDOUT_FILENO);
    list_stream = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!list_stream) {
        if (fd >= 0)
            close(fd);
        list_stream = stdout; /* no descriptor to spare: the list joins the console */
        return;
    }
    setvbuf(list_stream, nullptr, _IOLBF, 0); /* a reader sees each line at once */
    if (!freopen("/dev/null", "w", stdout))
        clearerr(stdout);
}

int dos_list_line(const char *line)
{
    FILE *to = list_stream ? list_stream : stdout;
    return fputs(line, to) < 0 ? -1 : 0;
}

int dos_list_flush(void)
{
    FILE *to = list_stream ? list_stream : stdout;
    return fflush(to) != 0 || ferror(to) ? -1 : 0;
}

void reports_use_sink(const struct report_sink *new_sink)
{
    sink = new_sink;
}

void reports_reset(void)
{
    line_open = false;
    line_broken = false;
    held.clear();
    written.clear();
    folding_folders.clear();
    written_folded.clear();
    written_identities.clear();
    stderr_joins_stdout = -1;
    image_title.clear();
    saved_note.clear();
    title_now.clear();
}
