#include "image/output_file.h"

#include "cache/input_cache.h"
#include "driver/run.h"
#include "driver/run_state.h"
#include "driver/texts.h"
#include "platform/dos.h"

/* A file that could not be finished is removed rather than left looking
 * like a complete picture. */
static void fail_output(FILE *out, enum text_id message)
{
    dos_report(DOS_REPORT_OUTPUT_NOT_WRITTEN, out_path, -1, 0);
    fclose(out);
    dos_output_discard(out_path);
    finish_run(text_get(message), EXIT_STATUS_ERROR);
}

FILE *create_output(void)
{
    FILE *out = dos_output_open(out_path);
    if (!out) {
        dos_report(DOS_REPORT_OUTPUT_NOT_CREATED, out_path, -1, 0);
        finish_run(text_get(TEXT_CANNOT_CREATE), EXIT_STATUS_ERROR);
    }
    /* The save paths hand over whole blocks of rows; a stream buffer
     * would only split each block into two writes. */
    cache_set_buffer(out, NULL, 0);
    return out;
}

void write_or_fail(const void *data, unsigned size, unsigned count, FILE *out)
{
    if (fwrite(data, size, count, out) != count)
        fail_output(out, TEXT_CANNOT_WRITE);
    dos_output_block();
}

/* Buffered bytes reach the disk at the close: a failure there is a failed
 * write too. */
void close_output(FILE *out)
{
    if (fflush(out) != 0 || ferror(out))
        fail_output(out, TEXT_CANNOT_WRITE);
    if (dos_output_done(out, out_path) != 0) {
        dos_report(DOS_REPORT_OUTPUT_NOT_WRITTEN, out_path, -1, 0);
        dos_output_discard(out_path);
        finish_run(text_get(TEXT_CANNOT_WRITE), EXIT_STATUS_ERROR);
    }
    if (save_mode == 0) /* asked for with S: say where it went */
        dos_report(DOS_REPORT_SAVED, out_path, -1, 0);
}
