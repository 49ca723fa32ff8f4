/* What the fuzz targets share: one whole run of the core on one input,
 * with the program's fatal exit caught, every output file kept in memory
 * (only its header bytes and its length), and a bound on the work one
 * input may cause.
 *
 * The link wraps fopen, fclose, fread, fseek, exit and the platform's
 * output files (CMakeLists.txt):
 *   - an output (dos_output_open, or a "wb" open) during a run is a
 *     counting stream that keeps the first bytes and the length, so no
 *     disk fills up, and it is done once closed;
 *   - exit during a run returns to fuzz_run through longjmp; the run counts
 *     as ended by an output error when a write had failed just before,
 *     and as a finding otherwise (nothing else may end a converter run or
 *     a run with key_wait 0);
 *   - fread is counted: a run that reads more than FUZZ_READ_BUDGET times
 *     is cut off (its images declare more rows than are worth running;
 *     the work is linear in what the header declares);
 *   - outputs whose headers declare more than FUZZ_ROW_BUDGET rows or
 *     FUZZ_BYTE_BUDGET bytes of pixels in all, or that write more than
 *     FUZZ_WRITE_BUDGET bytes in all (a header may come last), fail their
 *     write, which ends the run through the program's own "cannot write"
 *     path; a seek after a failed write is a finding (the run must end
 *     at the failure).
 * The budgets keep one input's run to milliseconds; images taller than
 * them are still read and written up to the point where the run stops.
 * Streams left open by a cut-off run are closed by the harness. */
#ifndef GRELVO_TESTS_FUZZ_FUZZ_HARNESS_H
#define GRELVO_TESTS_FUZZ_FUZZ_HARNESS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum {
    FUZZ_HEAD_BYTES = 1078,   /* headers and colour tables of every variant */
    FUZZ_READ_BUDGET = 8192,
    FUZZ_ROW_BUDGET = 4096,
    FUZZ_BYTE_BUDGET = 256 << 10,
    FUZZ_WRITE_BUDGET = 1 << 20
};

struct fuzz_output {
    std::string name;
    unsigned char head[FUZZ_HEAD_BYTES];
    long size = 0;   /* bytes up to the furthest written */
    long pos = 0;
    bool closed = false;
};

enum fuzz_end {
    FUZZ_END_NORMAL,       /* the body returned */
    FUZZ_END_OUTPUT_ERROR, /* finish_run after a failed write */
    FUZZ_END_CUT_OFF       /* the read budget ran out */
};

/* The read budget of the next runs (FUZZ_READ_BUDGET at start). */
extern unsigned long fuzz_read_budget;

/* Writes the input into a folder of the target's own on tmpfs; the path. */
std::string fuzz_input_file(const char *name, const uint8_t *data, size_t size);

/* Every module back to its start state, as a fresh program has it, on
 * the named machine: run state, cache, EMS (present, 2048 pages), keys
 * (none), random numbers, display state; the access log records nothing.
 * The run is a converter run. */
void fuzz_reset_converter(const char *machine = "none");

/* Runs body; the outputs it made are in fuzz_outputs() afterwards. */
fuzz_end fuzz_run(void (*body)(void *), void *context);
const std::vector<fuzz_output> &fuzz_outputs(void);

/* Stops the target at once with a message (a finding). */
[[noreturn]] void fuzz_fail(const char *what, const std::string &detail);

/* The checks every finished BMP file must pass: a known variant, header
 * fields that agree with each other, and a length equal to the file size
 * field. */
void fuzz_check_bmp(const fuzz_output &out);

unsigned fuzz_le16(const unsigned char *at);
unsigned long fuzz_le32(const unsigned char *at);

#endif
