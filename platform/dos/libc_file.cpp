/* The DOS file-handle functions of INT 21h. */
#include "platform/dos/dos_regs.h"
#include "platform/dos/libc_internal.h"

// Wraps the DOS calls on files and their handles. Each function clears a register set, puts the
// function number in AH and the arguments in the other registers, and turns a set carry flag into
// -1. Paths and buffers go as near offsets with DS left alone, so they must lie in the program's
// segment.
int dos_open(const char *path, int access)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = (unsigned short)(0x3D00 | (access & 3));
    r.dx = near_offset(path);
    return dos_call(&r) != 0 ? -1 : r.ax;
}

int dos_create(const char *path)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x3C00;
    r.dx = near_offset(path);
    return dos_call(&r) != 0 ? -1 : r.ax;
}

long dos_read(int handle, void *buffer, unsigned count)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x3F00;
    r.bx = (unsigned short)handle;
    r.cx = (unsigned short)count;
    r.dx = near_offset(buffer);
    return dos_call(&r) != 0 ? -1 : (long)r.ax;
}

long dos_write(int handle, const void *data, unsigned count)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x4000;
    r.bx = (unsigned short)handle;
    r.cx = (unsigned short)count;
    r.dx = near_offset(data);
    // A full disk is no error to DOS: carry stays clear and the count returned is lower than the
    // one asked for.
    return dos_call(&r) != 0 ? -1 : (long)r.ax;
}

long dos_seek(int handle, long offset, int whence)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = (unsigned short)(0x4200 | (whence & 3));
    r.bx = (unsigned short)handle;
    // The offset is split over CX:DX, so 12345h gives CX 1 and DX 2345h.
    r.cx = (unsigned short)((unsigned long)offset >> 16);
    r.dx = (unsigned short)(offset & 0xFFFF);
    if (dos_call(&r) != 0)
        return -1;
    return (long)(((unsigned long)r.dx << 16) | r.ax);
}

int dos_close_handle(int handle)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x3E00;
    r.bx = (unsigned short)handle;
    return dos_call(&r) != 0 ? -1 : 0;
}
