/* dos_report and its company on the host: what a Linux user needs beyond
 * the console texts, on standard error. */
#include "platform/posix/dos_reports.h"

#include "platform/dos.h"
#include "platform/model/window.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

/* A report as it was made, kept until it can be said. */
struct report {
    int id;
    std::string path;
    bool has_path;
    double offset;
    unsigned long value;
    int error;
    std::string line; /* without its line feed */
};

bool stderr_enabled = true;
const struct report_sink *sink = nullptr;
bool line_open;
std::vector<report> held; /* reports waiting for the end of the open line */
std::unordered_set<std::string> written;

void write_now(const std::string &text)
{
    if (!stderr_enabled)
        return;
    fflush(stdout); /* what the console line holds comes first */
    fputs(text.c_str(), stderr);
    fflush(stderr);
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
    return "not a regular file";
}

bool ends_in_pac(const char *path)
{
    size_t length = strlen(path);
    return length >= 4 && strcasecmp(path + length - 4, ".pac") == 0;
}

std::string flags_reason(unsigned long flags)
{
    switch (flags & 0xFFFF) {
    case 0: return "4-bit TIM images without a colour table are not read";
    case 1: return "8-bit TIM images without a colour table are not read";
    case 3:
    case 11: return "24-bit TIM images are not read";
    case 4:
    case 12: return "mixed-format TIM images are not read";
    case 10: return "16-bit TIM images with the colour-table flag are not read";
    default:
        return format("TIM flags 0x%08lX are not read (their low 16 bits must be 2, 8 or 9)",
                      flags);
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

std::string system_reason(int error)
{
    return error ? strerror(error) : "failed";
}

/* The folder part of a pattern ("." when it has none). */
std::string folder_of(const char *pattern)
{
    const char *slash = strrchr(pattern, '/');
    return slash ? std::string(pattern, slash - pattern + 1) : std::string(".");
}

std::string report_text(enum dos_report_id id, const char *path, long offset,
                        unsigned long value, int error)
{
    std::string at = std::string("grelvo: ") + (path ? path : "") + ": ";
    switch (id) {
    case DOS_REPORT_NO_SUCH_FILE:
        return at + why_not(path, false);
    case DOS_REPORT_NO_MATCH: {
        std::string folder = folder_of(path);
        struct stat st;
        if (stat(folder.c_str(), &st) != 0)
            return at + "no file matches (" + folder + ": " + strerror(errno) + ")";
        return at + "no file matches";
    }
    case DOS_REPORT_BAD_OPTION:
        return at + "not an option (-b, -c or -k, as the first argument)";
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
               (path[0] == '-' ? " (an option is taken only as the first argument)" : "");
    case DOS_REPORT_NOT_READ:
        return at + (ends_in_pac(path) ? "not read: a pack is read only when named face.pac"
                                       : "not read: grelvo reads .tim files and face.pac");
    case DOS_REPORT_INPUT_NOT_OPENED:
        return at + system_reason(error);
    case DOS_REPORT_OUTPUT_NOT_CREATED:
        /* The output folder is a file: most often the second name of a
         * pattern the shell expanded. */
        return at + system_reason(error) +
               (error == ENOTDIR ? " (the output folder is a file; quote the pattern, as in "
                                   "grelvo -c '*.tim' out, if the shell expanded it)" : "");
    case DOS_REPORT_OUTPUT_NOT_WRITTEN:
        return at + system_reason(error) + " (the unfinished file is removed)";
    case DOS_REPORT_SAVED:
        return std::string("grelvo: saved ") + path;
    default:
        break;
    }
    if (offset >= 0)
        return at + format("scan stopped at offset %ld: ", offset) + image_reason(id, value);
    return at + image_reason(id, value);
}

void say(const report &r)
{
    if (!sink) {
        write_now(r.line + "\n");
        return;
    }
    fflush(stdout); /* the console text before it reaches the page first */
    sink->report(r.id, r.has_path ? r.path.c_str() : nullptr, r.offset, r.value, r.error,
                 r.line.c_str());
}

void say_or_hold(const report &r)
{
    if (line_open)
        held.push_back(r);
    else
        say(r);
}

} // namespace

void report_line(const char *text)
{
    say_or_hold(report{-1, std::string(), false, -1, 0, 0, text});
}

void dos_report(enum dos_report_id id, const char *path, long offset, unsigned long value)
{
    int error = errno; /* the failed call's, before anything here changes it */
    say_or_hold(report{(int)id, path ? path : "", path != nullptr, (double)offset, value, error,
                       report_text(id, path, offset, value, error)});
}

void dos_console_line(int open)
{
    bool ended = line_open && !open;
    line_open = open != 0;
    if (!line_open && !held.empty()) {
        if (sink) {
            for (const report &r : held)
                say(r);
        } else {
            /* One write for them all, as they stand on the terminal. */
            std::string lines;
            for (const report &r : held)
                lines += r.line + "\n";
            write_now(lines);
        }
        held.clear();
    }
    if (ended && sink)
        sink->line_ended();
}

void dos_image_shown(const char *name, const char *ext, int number)
{
    std::string title = std::string("grelvo - ") + name + ext;
    if (number >= 0)
        title += format(" [%d]", number);
    window_set_title(title.c_str());
}

void written_files_add(const char *path)
{
    written.insert(path);
}

int dos_output_written(const char *path)
{
    return written.count(path) ? 1 : 0;
}

void reports_use_stderr(int enabled)
{
    stderr_enabled = enabled != 0;
}

void reports_use_sink(const struct report_sink *new_sink)
{
    sink = new_sink;
}

void reports_reset(void)
{
    line_open = false;
    held.clear();
    written.clear();
}
