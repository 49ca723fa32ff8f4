/*
 * Turns an origin_record into lines of text and back, both ways driven by one table of fields.
 * Each entry pairs a line's name with a function that writes its value and one that reads it, so
 * the two stay side by side. origin_text walks the table and leaves out empty values; origin_parse
 * looks each line up by name, lets the entry check and store the value, and only after the last
 * line tests which lines are missing. The small readers above the table refuse malformed text by
 * returning false.
 */
#include "roundtrip/origin_record.h"

#include "image/tim_alpha.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

const char ORIGIN_KEYWORD[] = "grelvo-origin";

namespace {

// The reader of the format line compares with the literal "1", so a change here must be made there
// too.
enum { FORMAT = 1 };

std::string decimal(uint64_t value)
{
    // Room for the 20 digits of the largest 64-bit value, 18446744073709551615, and the closing
    // zero.
    char text[24];
    snprintf(text, sizeof text, "%" PRIu64, value);
    return text;
}

bool read_decimal(const std::string &text, uint64_t most, uint64_t *value)
{
    // strtoull by itself would skip leading blanks and take a sign, even turning "-1" into a huge
    // number, so the first character must be a digit.
    if (text.empty() || text.size() > 20 || text[0] < '0' || text[0] > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long parsed = strtoull(text.c_str(), &end, 10);
    // Refuses trailing characters, as in "12x", and 20-digit numbers beyond 64 bits, such as
    // 99999999999999999999, for which strtoull sets errno; that is why errno is cleared first.
    if (*end != 0 || errno != 0 || parsed > most)
        return false;
    *value = parsed;
    return true;
}

// The limit most must fit the type number, since the cast would cut a larger value silently; *to
// keeps its old value on failure.
template <typename number>
bool read_into(const std::string &text, uint64_t most, number *to)
{
    uint64_t value;
    if (!read_decimal(text, most, &value))
        return false;
    *to = (number)value;
    return true;
}

std::string hex_bytes(const std::vector<unsigned char> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool read_hex_bytes(const std::string &text, std::vector<unsigned char> *bytes)
{
    // Two digits make a byte, so an odd count is refused; empty text gives no bytes and is
    // accepted.
    if (text.size() % 2 != 0)
        return false;
    bytes->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back((unsigned char)(high << 4 | low));
    }
    return true;
}

/* A file name in printable ASCII: other bytes, and %, as %XX. */
std::string escaped_name(const std::string &name)
{
    std::string text;
    for (unsigned char c : name) {
        // Escaping % itself keeps the way back unambiguous: "50%.bin" is written "50%25.bin". A
        // line feed is escaped too, so a name cannot break its line, while a space stays as it is.
        if (c < 0x20 || c > 0x7E || c == '%') {
            char code[4];
            snprintf(code, sizeof code, "%%%02X", c);
            text += code;
        } else {
            text += (char)c;
        }
    }
    return text;
}

bool read_escaped_name(const std::string &text, std::string *name)
{
    name->clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            *name += text[i];
            continue;
        }
        // Both digits must be there: in "a%4" the % is at 1, and 1 + 2 reaches the size 3, so it
        // is refused.
        if (i + 2 >= text.size())
            return false;
        int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        *name += (char)(high << 4 | low);
        // Passes the two digits; the loop's own step passes the %.
        i += 2;
    }
    return true;
}

/* One line of the record: its name, its value as text ("" leaves the
 * line out), and how the value is read. */
enum need { OPTIONAL, ALWAYS, WITH_CLUT };

struct field {
    const char *name;
    need needed;
    std::string (*write)(const origin_record &r);
    bool (*read)(const std::string &text, origin_record *r);
};

/* The colour-table block's lines are written, and wanted, with flags
 * bit 3 only. */
std::string clut_only(const origin_record &r, uint64_t value)
{
    return r.has_clut() ? decimal(value) : std::string();
}

// The order here is the order of the lines in the written text; reading does not depend on it.
const field fields[] = {
    {"format", ALWAYS, [](const origin_record &) { return decimal(FORMAT); },
     [](const std::string &t, origin_record *) { return t == "1"; }},
    {"file", OPTIONAL, [](const origin_record &r) { return escaped_name(r.file); },
     [](const std::string &t, origin_record *r) { return read_escaped_name(t, &r->file); }},
    {"offset", ALWAYS, [](const origin_record &r) { return decimal(r.offset); },
     [](const std::string &t, origin_record *r) { return read_into(t, INT64_MAX, &r->offset); }},
    {"raw-cd", OPTIONAL, [](const origin_record &r) { return decimal(r.raw_cd); },
     [](const std::string &t, origin_record *r) {
         r->raw_cd = t == "1";
         return t == "0" || t == "1";
     }},
    {"flags", ALWAYS,
     [](const origin_record &r) {
         char text[16];
         snprintf(text, sizeof text, "0x%08" PRIX32, r.flags);
         return std::string(text);
     },
     [](const std::string &t, origin_record *r) {
         if (t.size() != 10 || t[0] != '0' || t[1] != 'x')
             return false;
         // Exactly eight digits fill the 32 bits, so the shift loses nothing: "0x00000009" gives
         // 9, in which bit 3 (8) is set and the colour-table lines become wanted.
         uint32_t value = 0;
         for (size_t i = 2; i < t.size(); i++) {
             int digit = hex_digit(t[i]);
             if (digit < 0)
                 return false;
             value = value << 4 | (uint32_t)digit;
         }
         r->flags = value;
         return true;
     }},
    {"table", ALWAYS, [](const origin_record &r) { return decimal(r.table); },
     [](const std::string &t, origin_record *r) { return read_into(t, 65535, &r->table); }},
    {"tables", ALWAYS, [](const origin_record &r) { return decimal(r.tables); },
     [](const std::string &t, origin_record *r) {
         return read_into(t, 65535, &r->tables) && r->tables > 0;
     }},
    {"clut-length", WITH_CLUT, [](const origin_record &r) { return clut_only(r, r.clut_length); },
     [](const std::string &t, origin_record *r) {
         return read_into(t, UINT32_MAX, &r->clut_length);
     }},
    {"clut-x", WITH_CLUT, [](const origin_record &r) { return clut_only(r, r.clut_x); },
     [](const std::string &t, origin_record *r) { return read_into(t, 65535, &r->clut_x); }},
    {"clut-y", WITH_CLUT, [](const origin_record &r) { return clut_only(r, r.clut_y); },
     [](const std::string &t, origin_record *r) { return read_into(t, 65535, &r->clut_y); }},
    {"clut-entries", WITH_CLUT, [](const origin_record &r) { return clut_only(r, r.clut_entries); },
     [](const std::string &t, origin_record *r) {
         return read_into(t, 65535, &r->clut_entries);
     }},
    {"clut-count", WITH_CLUT, [](const origin_record &r) { return clut_only(r, r.clut_count); },
     [](const std::string &t, origin_record *r) { return read_into(t, 65535, &r->clut_count); }},
    {"pixel-length", ALWAYS, [](const origin_record &r) { return decimal(r.pixel_length); },
     [](const std::string &t, origin_record *r) {
         return read_into(t, UINT32_MAX, &r->pixel_length);
     }},
    {"pixel-x", ALWAYS, [](const origin_record &r) { return decimal(r.pixel_x); },
     [](const std::string &t, origin_record *r) { return read_into(t, 65535, &r->pixel_x); }},
    {"pixel-y", ALWAYS, [](const origin_record &r) { return decimal(r.pixel_y); },
     [](const std::string &t, origin_record *r) { return read_into(t, 65535, &r->pixel_y); }},
    {"pixel-width", ALWAYS, [](const origin_record &r) { return decimal(r.pixel_width); },
     [](const std::string &t, origin_record *r) {
         return read_into(t, 65535, &r->pixel_width);
     }},
    {"pixel-height", ALWAYS, [](const origin_record &r) { return decimal(r.pixel_height); },
     [](const std::string &t, origin_record *r) {
         return read_into(t, 65535, &r->pixel_height);
     }},
    {"clut-rest", OPTIONAL, [](const origin_record &r) { return hex_bytes(r.clut_rest); },
     [](const std::string &t, origin_record *r) { return read_hex_bytes(t, &r->clut_rest); }},
    {"row-pad", OPTIONAL, [](const origin_record &r) { return hex_bytes(r.row_pad); },
     [](const std::string &t, origin_record *r) { return read_hex_bytes(t, &r->row_pad); }},
    {"pixel-rest", OPTIONAL, [](const origin_record &r) { return hex_bytes(r.pixel_rest); },
     [](const std::string &t, origin_record *r) { return read_hex_bytes(t, &r->pixel_rest); }},
    {"rest-missing", OPTIONAL,
     [](const origin_record &r) { return r.rest_missing ? decimal(r.rest_missing) : ""; },
     [](const std::string &t, origin_record *r) {
         return read_into(t, INT64_MAX, &r->rest_missing);
     }},
    {"held", OPTIONAL,
     [](const origin_record &r) { return r.held >= 0 ? decimal((uint64_t)r.held) : ""; },
     [](const std::string &t, origin_record *r) { return read_into(t, INT64_MAX, &r->held); }},
    {"alpha", OPTIONAL, [](const origin_record &r) { return r.alpha; },
     [](const std::string &t, origin_record *r) {
         r->alpha = t;
         return tim_alpha_named(t.c_str()) >= 0;
     }},
};

const field *field_named(const std::string &name)
{
    // Returns the table's own entry, so that origin_parse can tell entries apart by address.
    for (const field &f : fields)
        if (name == f.name)
            return &f;
    return nullptr;
}

} // namespace

std::string origin_text(const origin_record &record)
{
    std::string text;
    for (const field &f : fields) {
        std::string value = f.write(record);
        if (!value.empty())
            text += std::string(f.name) + " " + value + "\n";
    }
    return text;
}

// The record is reset first, so optional fields without a line hold their defaults; on failure it
// keeps what was read so far.
bool origin_parse(const std::string &text, origin_record *record, std::string *why)
{
    *record = origin_record();
    // Entries whose lines were read; a repeated line is read again, so its last value stands.
    std::vector<const field *> seen;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its line feed; at then ends one beyond the size, which stops the
        // loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        size_t space = line.find(' ');
        std::string name = line.substr(0, space);
        const field *f = field_named(name);
        if (!f)
            continue; /* a line of a later version */
        // Only the first space parts name from value, so "file my game.bin" gives "my game.bin"; a
        // line with no space has an empty value.
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (!f->read(value, record)) {
            *why = "its line \"" + line + "\" is not one this version reads";
            return false;
        }
        seen.push_back(f);
    }
    // This waits for the end of the text because lines come in any order: flags may follow the
    // clut- lines that it makes necessary.
    for (const field &f : fields) {
        bool wanted = f.needed == ALWAYS || (f.needed == WITH_CLUT && record->has_clut());
        bool found = false;
        for (const field *s : seen)
            found = found || s == &f;
        if (wanted && !found) {
            *why = std::string("it has no line \"") + f.name + "\"";
            return false;
        }
    }
    // Table numbers start at 0, so with 4 tables 3 is the last. order_tables in
    // roundtrip/picture_groups.cpp indexes by this number and relies on the check.
    if (record->table >= record->tables) {
        *why = "it names table " + decimal(record->table) + " of " + decimal(record->tables);
        return false;
    }
    return true;
}
