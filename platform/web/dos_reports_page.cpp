/* The reports in the web page: each one reaches the page with a name for
 * its kind and its fields, so that the page can say it in its own
 * language and look (a save is a note, a file that cannot be written an
 * error); the English line of Linux's standard error comes along for a
 * kind the page has no words of its own for. The page also hears of
 * each file whose console line has ended: its progress. */
#include "platform/dos.h"

#include "platform/posix/dos_reports.h"
#include "platform/web/web.h"

#include <emscripten.h>
#include <string.h>

/* Module.onReport({kind, path, offset, value, second, reason, cause, line}):
 * cause, for an image the search found and could not read, is the kind of
 * the report that says why. */
EM_JS(void, page_report, (const char *kind, const char *path, double offset,
                          unsigned long value, unsigned long second, const char *reason,
                          const char *cause, const char *line), {
    if (Module.onReport)
        Module.onReport({
            kind: UTF8ToString(kind),
            path: path ? UTF8ToString(path) : null,
            offset: offset,
            value: value >>> 0,
            second: second >>> 0,
            reason: reason ? UTF8ToString(reason) : null,
            cause: cause ? UTF8ToString(cause) : null,
            line: UTF8ToString(line),
        });
});

/* Module.onFileDone(): a file's console line has ended. */
EM_JS(void, page_file_done, (void), {
    if (Module.onFileDone)
        Module.onFileDone();
});

/* The page's name of a report's kind; "" for one it has no name for
 * (the page then shows the English line). */
static const char *kind_name(int id)
{
    switch (id) {
    case DOS_REPORT_NO_SUCH_FILE: return "no-such-file";
    case DOS_REPORT_NO_MATCH: return "no-match";
    case DOS_REPORT_BAD_OPTION: return "bad-option";
    case DOS_REPORT_NO_PATTERN: return "no-pattern";
    case DOS_REPORT_TOO_MANY_ARGUMENTS: return "too-many-arguments";
    case DOS_REPORT_DIRECTORY_NOT_FOUND: return "directory-not-found";
    case DOS_REPORT_NOT_READ: return "not-read";
    case DOS_REPORT_INPUT_NOT_OPENED: return "input-not-opened";
    case DOS_REPORT_OUTPUT_NOT_CREATED: return "output-not-created";
    case DOS_REPORT_OUTPUT_NOT_WRITTEN: return "output-not-written";
    case DOS_REPORT_SAVED: return "saved";
    case DOS_REPORT_TIM_SHORT: return "tim-short";
    case DOS_REPORT_TIM_NOT_TIM: return "tim-not-tim";
    case DOS_REPORT_TIM_FLAGS: return "tim-flags";
    case DOS_REPORT_TIM_TOO_WIDE: return "tim-too-wide";
    case DOS_REPORT_TIM_NO_PIXEL_BLOCK: return "tim-no-pixel-block";
    case DOS_REPORT_TIM_RESERVED_FLAGS: return "tim-reserved-flags";
    case DOS_REPORT_TIM_CUT_SHORT: return "tim-cut-short";
    case DOS_REPORT_TIM_SAVED_SHORTER: return "tim-saved-shorter";
    case DOS_REPORT_TIM_TABLES_PAST_BLOCK: return "tim-tables-past-block";
    case DOS_REPORT_TIM_TABLES_NOT_SAVED: return "tim-tables-not-saved";
    case DOS_REPORT_TIM_SWATCH: return "tim-swatch";
    case DOS_REPORT_TIM_NO_PIXELS: return "tim-no-pixels";
    case DOS_REPORT_TIM_TRAILING: return "tim-trailing";
    case DOS_REPORT_FOLDER_NOT_SEARCHED: return "folder-not-searched";
    case DOS_REPORT_NOT_A_FOLDER: return "not-a-folder";
    case DOS_REPORT_CONVERTING_WITHOUT_DISPLAY: return "converting-without-display";
    case DOS_REPORT_STDOUT_NOT_WRITTEN: return "stdout-not-written";
    case DOS_REPORT_OPTION_WITHOUT_VALUE: return "option-without-value";
    case DOS_REPORT_SCAN_FOUND: return "scan-found";
    case DOS_REPORT_SCAN_CUT_SHORT: return "scan-cut-short";
    case DOS_REPORT_SCAN_NOT_READ: return "scan-not-read";
    case DOS_REPORT_SCAN_COUNT: return "scan-count";
    case DOS_REPORT_SCAN_RAW: return "scan-raw";
    case DOS_REPORT_TIM_GREY_RAMP: return "tim-grey-ramp";
    case DOS_REPORT_TIM_NO_PIXELS_24BIT: return "tim-no-pixels-24bit";
    case DOS_REPORT_OPTION_BAD_VALUE: return "option-bad-value";
    case DOS_REPORT_ALPHA_WITHOUT_PNG: return "alpha-without-png";
    case DOS_REPORT_OUTPUT_IN_PLACE: return "output-in-place";
    case DOS_REPORT_OUTPUT_LEFTOVERS_REMOVED: return "output-leftovers-removed";
    case DOS_REPORT_OUTPUT_BOUND: return "output-bound";
    case DOS_REPORT_SCAN_TABLE_PADDED: return "scan-table-padded";
    case DOS_REPORT_SCAN_TABLE_COUNT_ZERO: return "scan-table-count-zero";
    case DOS_REPORT_SCAN_PIXEL_PADDED: return "scan-pixel-padded";
    case DOS_REPORT_SCAN_PIXEL_HEADLESS: return "scan-pixel-headless";
    case DOS_REPORT_SCAN_PIXEL_OTHER: return "scan-pixel-other";
    case DOS_REPORT_SCAN_REFUSED_TABLE_LENGTH: return "scan-refused-table-length";
    case DOS_REPORT_SCAN_REFUSED_PIXEL_LENGTH: return "scan-refused-pixel-length";
    case DOS_REPORT_SCAN_REFUSED_PIXEL_BLOCK: return "scan-refused-pixel-block";
    case DOS_REPORT_SCAN_REFUSED_COUNT: return "scan-refused-count";
    case DOS_REPORT_SCAN_READ_ERROR: return "scan-read-error";
    case DOS_REPORT_SCAN_OUTSIDE_SECTORS: return "scan-outside-sectors";
    case DOS_REPORT_LIST_NOT_WRITTEN: return "list-not-written";
    default: return "";
    }
}

static void report_to_page(int id, const char *path, double offset, unsigned long value,
                           unsigned long second, int error, const char *line)
{
    const char *cause = id == DOS_REPORT_SCAN_NOT_READ ? kind_name((int)value) : 0;
    page_report(kind_name(id), path, offset, value, second, error ? strerror(error) : 0, cause,
                line);
}

static void line_ended(void)
{
    page_file_done();
}

static const struct report_sink page_sink = {report_to_page, line_ended};

void web_reports_start(void)
{
    reports_use_sink(&page_sink);
}
