#include "platform/model/kit_ems.h"

#include "platform/kit.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>

/* The configuration GRELVO_EMS gives, read when the model is first used. */
static struct ems_config ems_config_from_environment(void);

namespace {

/* LIM EMS status codes the model gives. */
enum {
    EMS_ERROR_BAD_HANDLE = 0x83,
    EMS_ERROR_NOT_SUPPORTED = 0x91,
    EMS_ERROR_OUT_OF_RANGE = 0x93,
    EMS_ERROR_NAME_EXISTS = 0xA1
};

/* A handle's memory starts on a boundary of the system's pages. A load
 * copies a file from its start, which lies on such a boundary in the
 * system's file cache, and the processor copies markedly more slowly (by
 * a third or more) into memory a few bytes past a boundary, as the C
 * library's large blocks are (16 bytes in), than into memory on one. */
enum { BLOCK_ALIGNMENT = 4096 };

struct free_block {
    void operator()(unsigned char *block) const { free(block); }
};
typedef std::unique_ptr<unsigned char[], free_block> block_ptr;

block_ptr new_block(unsigned long size)
{
    void *block = nullptr;
    if (posix_memalign(&block, BLOCK_ALIGNMENT, size) != 0)
        return block_ptr();
    return block_ptr(static_cast<unsigned char *>(block));
}

/* A handle's pages. They read as zero until written, as fresh pages of the
 * model always have; the bytes from written_end on are never stored, so
 * allocating a copy of a file costs no pass over memory that the load is
 * about to fill. */
struct ems_handle {
    bool used = false;
    char name[8] = {};
    block_ptr memory;
    unsigned long capacity = 0;    /* bytes the memory block holds */
    unsigned long size = 0;        /* bytes: pages x 16,384 */
    unsigned long written_end = 0; /* bytes before this are stored */
};

/* The largest block a freed handle gave back, kept for the next handle:
 * one file after another is copied into the same memory, whose pages the
 * system has already supplied, instead of into fresh pages each time. A
 * block keeps its own capacity when a smaller file has used it, so the
 * memory the model holds stays that of the largest file. */
block_ptr spare_memory;
unsigned long spare_capacity = 0;
unsigned long blocks_made = 0;

void release_memory(ems_handle *h)
{
    if (h->capacity > spare_capacity) {
        spare_memory = std::move(h->memory);
        spare_capacity = h->capacity;
    }
    h->memory.reset();
    h->capacity = h->size = h->written_end = 0;
}

/* false when the system has no memory for the block. */
bool take_memory(ems_handle *h, unsigned long size)
{
    if (spare_capacity >= size) {
        h->memory = std::move(spare_memory);
        h->capacity = spare_capacity;
        spare_capacity = 0;
    } else {
        h->memory = new_block(size);
        if (!h->memory)
            return false;
        h->capacity = size;
        blocks_made++;
    }
    h->size = size;
    return true;
}

bool configured;
ems_config config;
ems_handle handles[EMS_MAX_HANDLES + 1]; /* handle 0 is never given out */
/* No handle above this was ever given out since the set-up: a search by
 * name looks no further (a run holds one or two handles, of 255). */
unsigned highest_handle;
unsigned long pages_in_use;
unsigned long read_calls;
unsigned long load_chunks;
int trace = -1;

void trace_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void trace_line(const char *format, ...)
{
    if (trace < 0) {
        const char *value = getenv("GRELVO_EMS_TRACE");
        trace = value && *value && strcmp(value, "0") != 0;
    }
    if (!trace)
        return;
    va_list args;
    va_start(args, format);
    fputs("ems: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

const char *printable_name(const char name[8])
{
    static char text[9];
    memcpy(text, name, 8);
    text[8] = 0;
    return text;
}

void ensure_configured(void)
{
    if (!configured) {
        ems_config from_environment = ems_config_from_environment();
        ems_model_configure(&from_environment);
    }
}

ems_handle *handle_of(unsigned handle)
{
    ensure_configured();
    if (!config.present || handle == 0 || handle > EMS_MAX_HANDLES || !handles[handle].used)
        return nullptr;
    return &handles[handle];
}

unsigned allocate_pages(unsigned long pages)
{
    if (pages == 0 || pages > config.pages - pages_in_use)
        return 0;
    for (unsigned h = 1; h <= EMS_MAX_HANDLES; h++) {
        if (!handles[h].used) {
            if (!take_memory(&handles[h], pages * EMS_PAGE_SIZE))
                return 0; /* refused, as a driver short of pages refuses */
            handles[h].used = true;
            if (h > highest_handle)
                highest_handle = h;
            memset(handles[h].name, 0, 8);
            handles[h].written_end = 0;
            pages_in_use += pages;
            return h;
        }
    }
    return 0;
}

/* Reads up to count bytes, as many as the file gives: how many it got. */
unsigned long read_up_to(int fd, unsigned char *to, unsigned long count)
{
    unsigned long done = 0;
    while (done < count) {
        ssize_t got = read(fd, to + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (unsigned long)got;
    }
    return done;
}

bool range_fits(const ems_handle *h, unsigned long offset, unsigned long count)
{
    return offset <= h->size && count <= h->size - offset;
}

/* Makes the bytes up to offset stored ones (zero where never written). */
void store_up_to(ems_handle *h, unsigned long offset)
{
    if (offset > h->written_end) {
        memset(&h->memory[h->written_end], 0, offset - h->written_end);
        h->written_end = offset;
    }
}

} // namespace

/* Present, 2048 pages (32 MiB), nothing failing. */
static const ems_config default_config = {1, 2048, 0, 0, 0, 0};

static struct ems_config ems_config_from_environment(void)
{
    ems_config c = default_config;
    const char *value = getenv("GRELVO_EMS");
    if (!value)
        return c;
    char list[256];
    snprintf(list, sizeof list, "%s", value);
    for (char *word = strtok(list, ","); word; word = strtok(nullptr, ",")) {
        if (!strcmp(word, "off"))
            c.present = 0;
        else if (!strncmp(word, "pages=", 6))
            c.pages = strtoul(word + 6, nullptr, 10);
        else if (!strcmp(word, "refuse-allocate"))
            c.refuse_allocate = 1;
        else if (!strcmp(word, "fail-name"))
            c.fail_name = 1;
        else if (!strcmp(word, "fail-load"))
            c.fail_load = 1;
        else if (!strcmp(word, "leftover"))
            c.leftover = 1;
    }
    return c;
}

void ems_model_configure(const struct ems_config *new_config)
{
    configured = true;
    config = *new_config;
    for (ems_handle &h : handles) {
        h.used = false;
        release_memory(&h);
    }
    spare_memory.reset();
    spare_capacity = 0;
    pages_in_use = read_calls = load_chunks = blocks_made = 0;
    highest_handle = 0;
    if (config.present && config.leftover) {
        unsigned h = allocate_pages(1);
        if (h)
            memcpy(handles[h].name, "EF_TMP\0\0", 8);
        trace_line("leftover %u EF_TMP", h);
    }
}

void ems_model_reset(void)
{
    ems_model_configure(&default_config);
}

int ems_model_handles_in_use(void)
{
    int n = 0;
    for (unsigned h = 1; h <= EMS_MAX_HANDLES; h++)
        n += handles[h].used;
    return n;
}

unsigned long ems_model_pages_in_use(void) { return pages_in_use; }
unsigned long ems_model_read_calls(void) { return read_calls; }
unsigned long ems_model_load_chunks(void) { return load_chunks; }
unsigned long ems_model_blocks_made(void) { return blocks_made; }

int kit_ems_exist(void)
{
    ensure_configured();
    trace_line("exist %d", config.present);
    return config.present ? 1 : 0;
}

unsigned kit_ems_allocate(unsigned long bytes)
{
    ensure_configured();
    unsigned long pages = bytes / EMS_PAGE_SIZE + (bytes % EMS_PAGE_SIZE != 0);
    unsigned h = (config.present && !config.refuse_allocate) ? allocate_pages(pages) : 0;
    trace_line("allocate %lu pages -> %u", pages, h);
    return h;
}

int kit_ems_setname(unsigned handle, const char name[8])
{
    ems_handle *h = handle_of(handle);
    int status = 0;
    if (!h)
        status = EMS_ERROR_BAD_HANDLE;
    else if (config.fail_name)
        status = EMS_ERROR_NOT_SUPPORTED;
    else if (kit_ems_findname(name) != 0)
        status = EMS_ERROR_NAME_EXISTS;
    else
        memcpy(h->name, name, 8);
    trace_line("setname %u %s -> %d", handle, printable_name(name), status);
    return status;
}

unsigned kit_ems_findname(const char name[8])
{
    ensure_configured();
    unsigned found = 0;
    for (unsigned h = 1; config.present && h <= highest_handle && !found; h++)
        if (handles[h].used && memcmp(handles[h].name, name, 8) == 0)
            found = h;
    trace_line("findname %s -> %u", printable_name(name), found);
    return found;
}

int kit_ems_free(unsigned handle)
{
    ems_handle *h = handle_of(handle);
    trace_line("free %u -> %d", handle, h ? 0 : EMS_ERROR_BAD_HANDLE);
    if (!h)
        return EMS_ERROR_BAD_HANDLE;
    pages_in_use -= h->size / EMS_PAGE_SIZE;
    h->used = false;
    release_memory(h);
    return 0;
}

long kit_ems_load(int file_handle, unsigned handle, unsigned long offset,
                  unsigned long count)
{
    ems_handle *h = handle_of(handle);
    long result = (long)count;
    if (!h || config.fail_load || !range_fits(h, offset, count))
        result = -1;
    if (result >= 0 && count > 0) {
        /* The driver moves at most a page a transfer; the model reads the
         * whole range at once and counts the transfers it stands for. */
        load_chunks += (count + EMS_PAGE_SIZE - 1) / EMS_PAGE_SIZE;
        store_up_to(h, offset);
        unsigned long got = read_up_to(file_handle, &h->memory[offset], count);
        if (got < count) {
            result = -1; /* the file is shorter than its size said */
            memset(&h->memory[offset + got], 0, count - got);
        }
        if (offset + count > h->written_end)
            h->written_end = offset + count;
    }
    trace_line("load %u %lu bytes -> %ld", handle, count, result);
    return result;
}

int kit_ems_read(unsigned handle, unsigned long offset, void *dest,
                 unsigned long count)
{
    ems_handle *h = handle_of(handle);
    read_calls++;
    if (!h)
        return EMS_ERROR_BAD_HANDLE;
    if (!range_fits(h, offset, count))
        return EMS_ERROR_OUT_OF_RANGE;
    unsigned char *to = static_cast<unsigned char *>(dest);
    unsigned long stored = offset < h->written_end ? h->written_end - offset : 0;
    if (stored > count)
        stored = count;
    if (stored > 0)
        memcpy(to, &h->memory[offset], stored);
    if (stored < count)
        memset(to + stored, 0, count - stored);
    return 0;
}
