/* One log of every access the core makes to the modelled machine, in
 * order: port writes and reads, memory word writes, block writes and reads,
 * and every kit display, BIOS and board call with its arguments. Tests read
 * and clear it; a real run keeps at most a bounded number of entries. */
#ifndef GRELVO_PLATFORM_MODEL_ACCESS_LOG_H
#define GRELVO_PLATFORM_MODEL_ACCESS_LOG_H

#include <stdint.h>

#include <string>
#include <vector>

enum access_kind {
    ACCESS_PORT_WRITE,  /* a = port, b = value */
    ACCESS_PORT_READ,   /* a = port, b = value read */
    ACCESS_MEMORY_WORD, /* a = segment, b = offset, c = word */
    ACCESS_MEMORY_WRITE,/* a = segment, b = offset, c = count, d = hash */
    ACCESS_MEMORY_READ, /* a = segment, b = offset, c = count, d = hash */
    ACCESS_KIT          /* name, arguments a.. in call order, see below */
};

enum { ACCESS_ARGUMENTS = 6 };

struct access_entry {
    enum access_kind kind;
    const char *name; /* kit calls: the name without "kit_" */
    int argument_count;
    long arguments[ACCESS_ARGUMENTS];
};

/* FNV-1a over the bytes: what memory entries and put_image keep of their
 * data. */
uint32_t access_hash(const void *bytes, unsigned long count);

void access_log_port_write(unsigned port, unsigned value);
void access_log_port_read(unsigned port, unsigned value);
void access_log_memory_word(unsigned segment, unsigned offset, unsigned word);
void access_log_memory(enum access_kind kind, unsigned segment,
                       unsigned offset, const void *bytes, unsigned count);
/* 1 while the log keeps entries: a caller need not hash a buffer for an
 * entry that would only be counted. */
int access_log_keeps(void);
/* A kit call with up to six arguments (a buffer goes in as its hash). */
void access_log_kit(const char *name, int argument_count, const long *arguments);

/* The entries kept since the last clear. */
const std::vector<access_entry> &access_log_entries(void);
void access_log_clear(void);
/* Keep at most limit entries (0: record nothing); the rest are counted. */
void access_log_set_limit(unsigned long limit);
unsigned long access_log_dropped(void);

/* One entry as text, the form tests compare:
 *   "out 6A 01", "in AA 7F", "word E000:0004 1",
 *   "write A800:7F80 128", "read E000:0000 2560",
 *   "kit ga_boxfill 0 0 639 511 0" (numbers of kit calls in decimal). */
std::string access_text(const access_entry &entry);
/* Every entry as text; only those of one kind when kind >= 0. */
std::vector<std::string> access_log_texts(int kind = -1);

#endif
