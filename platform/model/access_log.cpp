/*
 * Appends each modelled access to one vector in call order until the limit is reached, after which
 * accesses are only counted. The logging calls build an entry and hand it to keep, which enforces
 * the limit; block accesses test the limit beforehand to spare themselves the hash. Readers take
 * the raw entries or have them turned into text on demand.
 */
#include "platform/model/access_log.h"

#include <stdio.h>

/* Enough for a few images of a real run; tests clear it much sooner. */
static const unsigned long default_limit = 1ul << 18;

static std::vector<access_entry> entries;
static unsigned long limit = default_limit;
static unsigned long dropped = 0;

uint32_t access_hash(const void *bytes, unsigned long count)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    uint32_t hash = 2166136261u;
    // The xor comes before the multiply, as FNV-1a requires, and the product wraps modulo 2^32.
    // With count 0 the starting value comes back unchanged.
    for (unsigned long i = 0; i < count; i++)
        hash = (hash ^ p[i]) * 16777619u;
    return hash;
}

static void keep(const access_entry &entry)
{
    // The limit can be lowered below the number of entries already held, hence >= and not ==. With
    // limit 0 nothing is stored and each access is counted.
    if (entries.size() >= limit) {
        dropped++;
        return;
    }
    entries.push_back(entry);
}

static void keep_values(enum access_kind kind, const char *name, int count,
                        long a, long b, long c, long d)
{
    access_entry entry = {kind, name, count, {a, b, c, d, 0, 0}};
    keep(entry);
}

void access_log_port_write(unsigned port, unsigned value)
{
    keep_values(ACCESS_PORT_WRITE, 0, 2, port, value, 0, 0);
}

void access_log_port_read(unsigned port, unsigned value)
{
    keep_values(ACCESS_PORT_READ, 0, 2, port, value, 0, 0);
}

void access_log_memory_word(unsigned segment, unsigned offset, unsigned word)
{
    keep_values(ACCESS_MEMORY_WORD, 0, 3, segment, offset, word, 0);
}

int access_log_keeps(void)
{
    return entries.size() < limit;
}

void access_log_memory(enum access_kind kind, unsigned segment,
                       unsigned offset, const void *bytes, unsigned count)
{
    // Tested here although keep tests it again, because the call below hashes the whole buffer
    // before keep is reached.
    if (!access_log_keeps()) {
        dropped++;
        return;
    }
    keep_values(kind, 0, 4, segment, offset, count, (long)access_hash(bytes, count));
}

void access_log_kit(const char *name, int argument_count, const long *arguments)
{
    // Only the name pointer is stored, so the string must outlive the entry; a literal does.
    access_entry entry = {ACCESS_KIT, name, argument_count, {0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < argument_count && i < ACCESS_ARGUMENTS; i++)
        entry.arguments[i] = arguments[i];
    keep(entry);
}

const std::vector<access_entry> &access_log_entries(void)
{
    return entries;
}

// The limit set earlier stays in force.
void access_log_clear(void)
{
    entries.clear();
    dropped = 0;
}

void access_log_set_limit(unsigned long new_limit)
{
    limit = new_limit;
}

unsigned long access_log_dropped(void)
{
    return dropped;
}

std::string access_text(const access_entry &entry)
{
    char text[160];
    const long *a = entry.arguments;
    switch (entry.kind) {
    case ACCESS_PORT_WRITE:
        snprintf(text, sizeof text, "out %lX %02lX", a[0], a[1]);
        break;
    case ACCESS_PORT_READ:
        snprintf(text, sizeof text, "in %lX %02lX", a[0], a[1]);
        break;
    case ACCESS_MEMORY_WORD:
        snprintf(text, sizeof text, "word %04lX:%04lX %lX", a[0], a[1], a[2]);
        break;
    case ACCESS_MEMORY_WRITE:
    case ACCESS_MEMORY_READ:
        // The hash in a[3] is left out, so two writes of different data to the same place give the
        // same text.
        snprintf(text, sizeof text, "%s %04lX:%04lX %ld",
                 entry.kind == ACCESS_MEMORY_WRITE ? "write" : "read", a[0],
                 a[1], a[2]);
        break;
    case ACCESS_KIT: {
        int used = snprintf(text, sizeof text, "kit %s", entry.name);
        // snprintf returns the length it wanted, so used can pass the buffer size after a cut; the
        // test on used then ends the loop before the unsigned size left could wrap.
        for (int i = 0; i < entry.argument_count && used < (int)sizeof text; i++)
            used += snprintf(text + used, sizeof text - used, " %ld", a[i]);
        break;
    }
    }
    return text;
}

std::vector<std::string> access_log_texts(int kind)
{
    std::vector<std::string> texts;
    for (const access_entry &entry : entries)
        if (kind < 0 || entry.kind == kind)
            texts.push_back(access_text(entry));
    return texts;
}
