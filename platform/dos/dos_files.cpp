/* The DOS services of platform/dos.h on INT 21h: the directory search
 * (functions 1Ah, 4Eh, 4Fh with DOS's own attribute masks and 8.3 names,
 * which DOS returns in upper case), paths with drive letters and
 * backslashes, file size, raw open and close, file removal. The services
 * that do nothing on DOS are inline in platform/dos.h. */
#include "platform/dos.h"
#include "platform/dos_name_cut.h"
#include "platform/dos_split.h"

#include <string.h>

#include "platform/dos/dos_regs.h"
#include "platform/dos/libc_internal.h"

enum {
    DTA_SIZE = 43,     /* the search state DOS keeps in the transfer area */
    DTA_NAME = 30      /* where DOS puts the found name */
};

/* The program runs one search at a time (the output-folder test, then the
 * file loop), so one transfer area serves every record. */
static unsigned char search_area[DTA_SIZE];

static void set_transfer_area(void)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x1A00;
    r.dx = near_offset(search_area);
    dos_call(&r);
}

static int take_found_name(struct dos_find_record *record)
{
    memcpy(record->name, search_area + DTA_NAME, DOS_FOUND_SIZE - 1);
    record->name[DOS_FOUND_SIZE - 1] = 0;
    return 0;
}

int dos_find_first(const char *pattern, int attributes,
                   struct dos_find_record *record)
{
    record->name[0] = 0;
    record->state = 0;
    set_transfer_area();
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x4E00;
    r.cx = (unsigned short)attributes;
    r.dx = near_offset(pattern);
    if (dos_call(&r) != 0)
        return -1;
    record->state = search_area;
    return take_found_name(record);
}

int dos_find_next(struct dos_find_record *record)
{
    if (!record->state)
        return -1;
    set_transfer_area();
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x4F00;
    if (dos_call(&r) != 0) {
        record->state = 0;
        return -1;
    }
    return take_found_name(record);
}

/* The first byte of a Shift-JIS double-byte character: the byte after it
 * may equal a backslash or a dot and must not be taken for one. */
static int is_sjis_lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

int dos_split_path(const char *path, char *drive, char *dir, char *name,
                   char *ext)
{
    const char *rest = path;
    if (path[0] && path[1] == ':' && !is_sjis_lead((unsigned char)path[0]))
        rest = path + 2;
    const char *base = rest;
    const char *dot = 0;
    for (const char *p = rest; *p; p++) {
        if (is_sjis_lead((unsigned char)*p) && p[1]) {
            p++;
        } else if (dos_is_separator(*p)) {
            base = p + 1;
            dot = 0;
        } else if (*p == '.') {
            dot = p;
        }
    }
    /* "." and ".." are folders, not names with an extension. */
    if (dot == base && (base[1] == 0 || (base[1] == '.' && base[2] == 0)))
        dot = 0;
    unsigned base_length = dot ? (unsigned)(dot - base) : (unsigned)strlen(base);
    if (dos_split_copy(drive, DOS_DRIVE_SIZE, path, (unsigned)(rest - path)) != 0 ||
        dos_split_copy(dir, DOS_DIR_SIZE, rest, (unsigned)(base - rest)) != 0 ||
        dos_split_copy(name, DOS_NAME_SIZE, base, base_length) != 0 ||
        dos_split_copy(ext, DOS_EXT_SIZE, dot ? dot : "", dot ? (unsigned)strlen(dot) : 0) != 0) {
        drive[0] = dir[0] = name[0] = ext[0] = 0;
        return -1;
    }
    return 0;
}

int dos_uses_drive_letters(void)
{
    return 1;
}

/* DOS takes the slash in paths as well as the backslash. */
int dos_is_separator(char c)
{
    return c == '\\' || c == '/';
}

int dos_is_option_prefix(char c)
{
    return c == '-' || c == '/';
}

int dos_open_readonly(const char *path)
{
    return dos_open(path, 0);
}

/* The size is where a seek to the end lands; then back to the start. */
int dos_open_sized(const char *path, long *size)
{
    int handle = dos_open(path, 0);
    if (handle < 0)
        return -1;
    *size = dos_seek(handle, 0, 2);
    if (*size < 0 || dos_seek(handle, 0, 0) != 0) {
        dos_close_handle(handle);
        return -1;
    }
    return handle;
}

FILE *dos_stream_for_handle(int handle, const char *path)
{
    dos_close_handle(handle);
    return fopen(path, "rb");
}

void dos_close(int handle)
{
    dos_close_handle(handle);
}

unsigned dos_name_cut(const char *name, unsigned most)
{
    return sjis_name_cut(name, most);
}

dos_offset dos_stream_size(FILE *stream)
{
    long at = ftell(stream);
    if (at < 0 || fseek(stream, 0, SEEK_END) != 0)
        return -1;
    long size = ftell(stream);
    return fseek(stream, at, SEEK_SET) == 0 ? size : -1;
}

void dos_remove_file(const char *path)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x4100;
    r.dx = near_offset(path);
    dos_call(&r);
}
