/*
 * Runs one body of program code as a closed experiment and judges what it wrote. fuzz_run clears
 * the shared counters, raises in_run and calls the body; while that flag is up the wrappers divert
 * output files into counting cookie streams and count reads. A body that does not return comes
 * back through run_jump, with a code saying whether it called exit or ran out of reads. The
 * records in outputs outlive their streams, so a target can examine them with fuzz_check_bmp until
 * the next fuzz_run clears them.
 */
#include "tests/fuzz/fuzz_harness.h"

#include "tests/support/run_reset.h"

#include "cache/input_cache.h"
#include "display/display_setup.h"
#include "display/drawing.h"
#include "driver/run_state.h"
#include "platform/model/access_log.h"
#include "platform/model/kit_ems.h"
#include "platform/host/kit_keys.h"
#include "platform/kit_random.h"
#include "platform/model/machine.h"

#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

extern "C" {
// With the linker's wrap option, a call to fopen lands in __wrap_fopen, and __real_fopen reaches
// the library's own function. The same pairing holds for the other names here.
FILE *__real_fopen(const char *path, const char *mode);
int __real_fclose(FILE *stream);
size_t __real_fread(void *buffer, size_t size, size_t count, FILE *stream);
int __real_fseek(FILE *stream, long offset, int whence);
[[noreturn]] void __real_exit(int status);
FILE *__wrap_fopen(const char *path, const char *mode);
int __wrap_fclose(FILE *stream);
size_t __wrap_fread(void *buffer, size_t size, size_t count, FILE *stream);
int __wrap_fseek(FILE *stream, long offset, int whence);
[[noreturn]] void __wrap_exit(int status);
/* The platform's output files (C++ functions: their mangled names). */
FILE *__real__Z15dos_output_openPKc(const char *path);
int __real__Z15dos_output_donePKc(const char *path);
void __real__Z18dos_output_discardPKc(const char *path);
FILE *__wrap__Z15dos_output_openPKc(const char *path);
int __wrap__Z15dos_output_donePKc(const char *path);
void __wrap__Z18dos_output_discardPKc(const char *path);
}

namespace {

// setjmp returns 0 on its direct call, so both codes must be nonzero.
enum { JUMP_EXIT = 1, JUMP_CUT_OFF = 2 };

jmp_buf run_jump;
// While this is false the wrappers pass their calls on to the real functions, so file work outside
// a run is neither diverted nor counted.
volatile bool in_run;
std::vector<fuzz_output> outputs;
std::set<FILE *> open_streams;
unsigned long reads;
unsigned long rows_declared;
unsigned long bytes_declared;
unsigned long bytes_written;
// Set by sink_write and kept until the next fuzz_run: later writes fail too, a further seek is a
// finding, and only then is an exit accepted.
bool write_failed;

// The cookie is an index and not an address, because outputs may move its elements when another
// file is added.
fuzz_output &output_of(void *cookie)
{
    return outputs[(size_t)(intptr_t)cookie];
}

/* Headers are counted once they are complete: the height at offset 22,
 * the image size at 34. */
bool over_budget(const fuzz_output &out, long before)
{
    // Each output is counted once, on the write that takes its size to 38 or beyond (34 plus the
    // 4-byte field). Written as 14 and then 40 bytes, it is counted on the second write, with
    // before 14 and size 54. If pixels come before the header, the fields are still zero at that
    // point and add nothing, so only the write budget bounds that file.
    if (before >= 38 || out.size < 38)
        return false;
    long height = (int32_t)fuzz_le32(out.head + 22);
    // A negative height adds nothing; cast to unsigned it would use up the whole budget at once.
    rows_declared += height > 0 ? (unsigned long)height : 0;
    bytes_declared += fuzz_le32(out.head + 34);
    return rows_declared > FUZZ_ROW_BUDGET || bytes_declared > FUZZ_BYTE_BUDGET;
}

ssize_t sink_write(void *cookie, const char *bytes, size_t count)
{
    fuzz_output &out = output_of(cookie);
    /* A failed write returns 0: glibc takes -1 from an unbuffered cookie
     * stream as a huge count and reports success. */
    if (write_failed) {
        errno = ENOSPC;
        return 0;
    }
    // Only bytes that fall within the first FUZZ_HEAD_BYTES are kept, but the position and size
    // below advance by the full count.
    for (size_t i = 0; i < count && out.pos + (long)i < FUZZ_HEAD_BYTES; i++)
        out.head[out.pos + i] = (unsigned char)bytes[i];
    long before = out.size;
    out.pos += (long)count;
    out.size = std::max(out.size, out.pos);
    bytes_written += count;
    // The record already includes this write when it is refused, so the size of a failed output
    // can exceed what the program was told it wrote.
    if (over_budget(out, before) || bytes_written > FUZZ_WRITE_BUDGET) {
        write_failed = true;
        errno = ENOSPC;
        return 0;
    }
    return (ssize_t)count;
}

// Seeking past the end is allowed and leaves size alone until something is written there. The
// cookie interface expects the new position back through offset.
int sink_seek(void *cookie, off64_t *offset, int whence)
{
    fuzz_output &out = output_of(cookie);
    long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? out.pos : out.size;
    long to = base + (long)*offset;
    if (to < 0)
        return -1;
    out.pos = to;
    *offset = to;
    return 0;
}

int sink_close(void *cookie)
{
    output_of(cookie).closed = true;
    return 0;
}

FILE *open_sink(const char *path)
{
    outputs.emplace_back();
    fuzz_output &out = outputs.back();
    out.name = path;
    memset(out.head, 0, sizeof out.head);
    cookie_io_functions_t functions = {nullptr, sink_write, sink_seek, sink_close};
    return fopencookie((void *)(intptr_t)(outputs.size() - 1), "wb", functions);
}

// Closing flushes bytes still buffered by stdio into sink_write, so this must run while outputs
// still holds the records.
void close_left_open(void)
{
    std::set<FILE *> left;
    left.swap(open_streams);
    for (FILE *stream : left)
        __real_fclose(stream);
}

std::string input_folder;
std::vector<std::string> input_files;

// The files go first because rmdir removes only an empty folder.
void remove_inputs(void)
{
    for (const std::string &path : input_files)
        unlink(path.c_str());
    if (!input_folder.empty())
        rmdir(input_folder.c_str());
}

} // namespace

// fuzz_run does not reset this, so a value set by a target holds for its later runs.
unsigned long fuzz_read_budget = FUZZ_READ_BUDGET;

// Only the exact mode "wb" is diverted; other modes open the real file. Both kinds are tracked, so
// a stream left open is noticed either way.
FILE *__wrap_fopen(const char *path, const char *mode)
{
    if (!in_run)
        return __real_fopen(path, mode);
    FILE *stream = strcmp(mode, "wb") == 0 ? open_sink(path) : __real_fopen(path, mode);
    if (stream)
        open_streams.insert(stream);
    return stream;
}

int __wrap_fclose(FILE *stream)
{
    // Forgotten before the close, since the pointer is no longer valid afterwards and its address
    // may be reused.
    open_streams.erase(stream);
    return __real_fclose(stream);
}

size_t __wrap_fread(void *buffer, size_t size, size_t count, FILE *stream)
{
    // Calls are counted, not bytes: with a budget of 600, the 601st call jumps out. The body's
    // frames are abandoned, which is why fuzz_run closes the streams itself.
    if (in_run && ++reads > fuzz_read_budget)
        longjmp(run_jump, JUMP_CUT_OFF);
    return __real_fread(buffer, size, count, stream);
}

/* A failed write ends the run at once: a save that goes on seeking after
 * one would write the rest of its file for nothing (or over a full disk). */
int __wrap_fseek(FILE *stream, long offset, int whence)
{
    if (in_run && write_failed)
        fuzz_fail("the save went on after a failed write",
                  outputs.empty() ? "" : outputs.back().name);
    return __real_fseek(stream, offset, whence);
}

/* The platform writes an output file under a temporary name and renames
 * it when it is done (platform/dos.h); in a run the file is a counting
 * stream instead, and there is nothing to rename or remove. */
FILE *__wrap__Z15dos_output_openPKc(const char *path)
{
    if (!in_run)
        return __real__Z15dos_output_openPKc(path);
    FILE *stream = open_sink(path);
    if (stream)
        open_streams.insert(stream);
    return stream;
}

int __wrap__Z15dos_output_donePKc(const char *path)
{
    return in_run ? 0 : __real__Z15dos_output_donePKc(path);
}

void __wrap__Z18dos_output_discardPKc(const char *path)
{
    if (!in_run)
        __real__Z18dos_output_discardPKc(path);
}

void __wrap_exit(int status)
{
    if (in_run)
        longjmp(run_jump, JUMP_EXIT);
    __real_exit(status);
}

void fuzz_fail(const char *what, const std::string &detail)
{
    fprintf(stderr, "\nFUZZ FINDING: %s: %s\n", what, detail.c_str());
    // abort is not wrapped, so a finding inside a run really stops the process. It also skips
    // atexit handlers, so the input file stays on disk.
    abort();
}

unsigned fuzz_le16(const unsigned char *at)
{
    return at[0] | (at[1] << 8);
}

// The result is unsigned; callers that need a signed field cast it to int32_t first.
unsigned long fuzz_le32(const unsigned char *at)
{
    return fuzz_le16(at) | ((unsigned long)fuzz_le16(at + 2) << 16);
}

std::string fuzz_input_file(const char *name, const uint8_t *data, size_t size)
{
    if (input_folder.empty()) {
        // mkdtemp writes the chosen name into its argument, so the templates are writable arrays.
        char in_memory[] = "/dev/shm/grelvo-fuzz-XXXXXX";
        char on_disk[] = "/tmp/grelvo-fuzz-XXXXXX";
        const char *made = mkdtemp(in_memory);
        if (!made)
            made = mkdtemp(on_disk);
        if (!made)
            fuzz_fail("harness", "no folder for the input");
        input_folder = made;
        atexit(remove_inputs);
    }
    std::string path = input_folder + "/" + name;
    if (std::find(input_files.begin(), input_files.end(), path) == input_files.end())
        input_files.push_back(path);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An empty input skips the write and leaves an empty file; a short write counts as a failure.
    if (file < 0 || (size && write(file, data, size) != (ssize_t)size))
        fuzz_fail("harness", "cannot write the input " + path);
    close(file);
    return path;
}

void fuzz_reset_converter(const char *machine)
{
    machine_use(machine, 0);
    access_log_set_limit(0);
    reset_converter_run();
}

fuzz_end fuzz_run(void (*body)(void *), void *context)
{
    outputs.clear();
    open_streams.clear();
    reads = 0;
    rows_declared = 0;
    bytes_declared = 0;
    bytes_written = 0;
    write_failed = false;
    in_run = true;
    int jumped = setjmp(run_jump);
    if (jumped == 0) {
        body(context);
        in_run = false;
        // Only a jump may leave streams open; a body that returns must have closed its own.
        if (!open_streams.empty())
            fuzz_fail("a stream was left open", outputs.empty() ? "" : outputs.back().name);
        return FUZZ_END_NORMAL;
    }
    in_run = false;
    close_left_open();
    if (jumped == JUMP_CUT_OFF)
        return FUZZ_END_CUT_OFF;
    if (!write_failed)
        fuzz_fail("the run ended through exit without a failed write",
                  outputs.empty() ? "no output" : outputs.back().name);
    if (outputs.empty() || !outputs.back().closed)
        fuzz_fail("the failed output was not closed", "");
    return FUZZ_END_OUTPUT_ERROR;
}

const std::vector<fuzz_output> &fuzz_outputs(void)
{
    return outputs;
}

// Rows are padded to a multiple of 4 bytes. A width of 5 gives 4 bytes at 4 bits, 8 at 8 bits and
// 16 at 24 bits, the depth assumed for other values.
static long long bmp_row_length(int bits, long long width)
{
    if (bits == 4)
        return (width + 7) / 8 * 4;
    if (bits == 8)
        return (width + 3) / 4 * 4;
    return (3 * width + 3) / 4 * 4;
}

void fuzz_check_bmp(const fuzz_output &out)
{
    const unsigned char *h = out.head;
    const std::string &n = out.name;
    if (!out.closed)
        fuzz_fail("output not closed", n);
    if (out.size < 54 || h[0] != 'B' || h[1] != 'M')
        fuzz_fail("no BMP header", n);
    int bits = (int)fuzz_le16(h + 28);
    unsigned long offset = fuzz_le32(h + 10);
    // The pixels follow 54 header bytes and 4 bytes for each colour: 54 + 16 * 4 = 118, 54 + 256 *
    // 4 = 1078. Zero marks a depth that is refused.
    unsigned long want_offset = bits == 4 ? 118 : bits == 8 ? 1078 : bits == 24 ? 54 : 0;
    if (want_offset == 0 || offset != want_offset)
        fuzz_fail("unknown variant", n);
    if (fuzz_le32(h + 14) != 40 || fuzz_le16(h + 26) != 1 || fuzz_le32(h + 30) != 0)
        fuzz_fail("information header", n);
    long long width = (int32_t)fuzz_le32(h + 18);
    long long height = (int32_t)fuzz_le32(h + 22);
    if (width < 0 || height < 0)
        fuzz_fail("negative size", n);
    long long image = bmp_row_length(bits, width) * height;
    // For 8 bits, width 5 and height 3 the image is 8 * 3 = 24 bytes and the file 1078 + 24 =
    // 1102.
    if (fuzz_le32(h + 34) != (unsigned long)image ||
        fuzz_le32(h + 2) != (unsigned long)(offset + image))
        fuzz_fail("size fields", n);
    if (out.size != (long)(offset + image))
        fuzz_fail("file length differs from its header", n + " " + std::to_string(out.size));
    // Starts at the first entry's fourth byte, 57, and ends at offset - 1, within head. At 24 bits
    // the offset is 54 and the loop does not run.
    for (unsigned long at = 54 + 3; at < offset; at += 4)
        if (h[at] != 0)
            fuzz_fail("colour entry's fourth byte", n);
}
