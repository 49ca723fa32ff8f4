/* EMS (LIM 4.0) through INT 67h. File loads go through a 16 KiB transfer
 * area in conventional memory: the paragraphs right after the program's
 * 64 KiB segment, which DOS gives a .COM program along with the rest of
 * the free memory (PSP word 2 says how far that reaches). */
#include "platform/kit.h"

#include <string.h>

#include "platform/dos/dos_regs.h"
#include "platform/dos/libc_internal.h"

enum {
    INT_EMS = 0x67,
    EMS_PAGE_SIZE = KIT_EMS_PAGE_SIZE,
    EMS_DEVICE_NAME_OFFSET = 10,
    TRANSFER_PARAGRAPHS = EMS_PAGE_SIZE / 16,
    SEGMENT_PARAGRAPHS = 0x1000,
    MEMORY_CONVENTIONAL = 0,
    MEMORY_EXPANDED = 1,
    MOVE_RECORD_SIZE = 18
};

static unsigned ems_call(struct dos_regs *r)
{
    dos_interrupt(INT_EMS, r);
    return (r->ax >> 8) & 0xFF; /* AH: the status, 0 for success */
}

int kit_ems_exist(void)
{
    unsigned segment = far_read_word(0, INT_EMS * 4 + 2);
    char name[8];
    far_read(segment, EMS_DEVICE_NAME_OFFSET, name, sizeof name);
    return memcmp(name, "EMMXXXX0", 8) == 0 ? 1 : 0;
}

unsigned kit_ems_allocate(unsigned long bytes)
{
    unsigned long pages = bytes / EMS_PAGE_SIZE + (bytes % EMS_PAGE_SIZE != 0);
    if (pages == 0 || pages > 0xFFFF)
        return 0;
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x4300;
    r.bx = (unsigned short)pages;
    return ems_call(&r) == 0 ? r.dx : 0;
}

/* LIM 4.0 takes the name from DS:SI; DOSBox reads it from ES:DI. Both
 * point at it. */
int kit_ems_setname(unsigned handle, const char name[8])
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x5301;
    r.dx = (unsigned short)handle;
    r.si = r.di = near_offset(name);
    return (int)ems_call(&r);
}

unsigned kit_ems_findname(const char name[8])
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x5401;
    r.si = r.di = near_offset(name);
    return ems_call(&r) == 0 ? r.dx : 0;
}

int kit_ems_free(unsigned handle)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x4500;
    r.dx = (unsigned short)handle;
    return (int)ems_call(&r);
}

static void put16(unsigned char *at, unsigned value)
{
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
}

/* One side of a move: conventional memory by segment and offset, or an
 * EMS handle by logical page and offset within it. */
static void put_region_side(unsigned char *at, int type, unsigned handle,
                            unsigned long address, unsigned segment)
{
    at[0] = (unsigned char)type;
    put16(at + 1, handle);
    if (type == MEMORY_EXPANDED) {
        put16(at + 3, (unsigned)(address % EMS_PAGE_SIZE));
        put16(at + 5, (unsigned)(address / EMS_PAGE_SIZE));
    } else {
        put16(at + 3, (unsigned)address);
        put16(at + 5, segment);
    }
}

/* Function 5700h: count bytes between conventional memory and an EMS
 * handle. The status, 0 for success. */
static unsigned move_region(unsigned long count, int to_ems, unsigned handle,
                            unsigned long ems_offset, unsigned segment,
                            unsigned offset)
{
    unsigned char record[MOVE_RECORD_SIZE];
    put16(record, (unsigned)(count & 0xFFFF));
    put16(record + 2, (unsigned)(count >> 16));
    unsigned char *conventional = record + (to_ems ? 4 : 11);
    unsigned char *expanded = record + (to_ems ? 11 : 4);
    put_region_side(conventional, MEMORY_CONVENTIONAL, 0, offset, segment);
    put_region_side(expanded, MEMORY_EXPANDED, handle, ems_offset, 0);
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x5700;
    r.si = near_offset(record);
    return ems_call(&r);
}

/* The transfer area's segment, or 0 when DOS gave too little memory. */
static unsigned transfer_segment(void)
{
    unsigned segment = dos_segment() + SEGMENT_PARAGRAPHS;
    return dos_memory_top() >= segment + TRANSFER_PARAGRAPHS ? segment : 0;
}

/* INT 21h 3Fh into the transfer area: DS:DX points there for the call. */
static long read_into_transfer(int file_handle, unsigned segment, unsigned count)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x3F00;
    r.bx = (unsigned short)file_handle;
    r.cx = (unsigned short)count;
    r.ds = (unsigned short)segment;
    r.dx = 0;
    return dos_call(&r) != 0 ? -1 : (long)r.ax;
}

long kit_ems_load(int file_handle, unsigned handle, unsigned long offset,
                  unsigned long count)
{
    unsigned segment = transfer_segment();
    if (segment == 0)
        return -1;
    for (unsigned long done = 0; done < count;) {
        unsigned long left = count - done;
        unsigned chunk = left < (unsigned long)EMS_PAGE_SIZE ? (unsigned)left : (unsigned)EMS_PAGE_SIZE;
        if (read_into_transfer(file_handle, segment, chunk) != (long)chunk)
            return -1; /* a read error, or the file is shorter than said */
        if (move_region(chunk, 1, handle, offset + done, segment, 0) != 0)
            return -1;
        done += chunk;
    }
    return (long)count;
}

int kit_ems_read(unsigned handle, unsigned long offset, void *dest,
                 unsigned long count)
{
    if (count == 0)
        return 0;
    return (int)move_region(count, 0, handle, offset, dos_segment(),
                            near_offset(dest));
}
