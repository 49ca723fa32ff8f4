/* Far memory: the compiled code only ever addresses its own segment, so
 * every other address goes through a segment register loaded here. DS or
 * ES is changed for the length of one block copy or fill and put back.
 * Rows of screen memory go this way: four bytes an iteration, then the
 * last one to three. */
#include "platform/dos/dos_regs.h"

// Moves bytes between the program's segment and other real-mode addresses, and prepares and issues
// DOS calls. The byte and word reads, and the PSP lookup built on them, go through far_read into a
// local buffer. A DOS call starts from dos_regs_clear; the caller then fills in its registers and
// finds the results in the same struct after dos_call.
unsigned dos_segment(void)
{
    unsigned short segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

void dos_regs_clear(struct dos_regs *regs)
{
    regs->ax = regs->bx = regs->cx = regs->dx = 0;
    regs->si = regs->di = regs->flags = 0;
    regs->ds = regs->es = (unsigned short)dos_segment();
}

int dos_call(struct dos_regs *regs)
{
    dos_interrupt(0x21, regs);
    // AX stays as DOS left it, so after -1 it holds the DOS error code.
    return (regs->flags & DOS_FLAG_CARRY) ? -1 : 0;
}

void far_read(unsigned segment, unsigned offset, void *to, unsigned count)
{
    unsigned long si = offset & 0xFFFF, dwords = count / 4, bytes = count % 4;
    asm volatile("pushw %%ds\n\t"
                 "movw %w3, %%ds\n\t"
                 "rep movsl\n\t"
                 "movl %4, %%ecx\n\t"
                 "rep movsb\n\t"
                 "popw %%ds"
                 : "+S"(si), "+D"(to), "+c"(dwords)
                 : "r"(segment), "r"(bytes)
                 : "memory");
}

void far_write(unsigned segment, unsigned offset, const void *from,
               unsigned count)
{
    unsigned long di = offset & 0xFFFF, dwords = count / 4, bytes = count % 4;
    asm volatile("pushw %%es\n\t"
                 "movw %w3, %%es\n\t"
                 "rep movsl\n\t"
                 "movl %4, %%ecx\n\t"
                 "rep movsb\n\t"
                 "popw %%es"
                 : "+S"(from), "+D"(di), "+c"(dwords)
                 : "r"(segment), "r"(bytes)
                 : "memory");
}

void far_fill(unsigned segment, unsigned offset, unsigned char value,
              unsigned count)
{
    unsigned long di = offset & 0xFFFF, dwords = count / 4, bytes = count % 4;
    unsigned long fill = value * 0x01010101ul;
    asm volatile("pushw %%es\n\t"
                 "movw %w3, %%es\n\t"
                 "rep stosl\n\t"
                 "movl %4, %%ecx\n\t"
                 "rep stosb\n\t"
                 "popw %%es"
                 : "+D"(di), "+c"(dwords)
                 : "a"(fill), "r"(segment), "r"(bytes)
                 : "memory");
}

unsigned char far_read_byte(unsigned segment, unsigned offset)
{
    unsigned char value;
    far_read(segment, offset, &value, 1);
    return value;
}

unsigned far_read_word(unsigned segment, unsigned offset)
{
    unsigned char bytes[2];
    far_read(segment, offset, bytes, 2);
    // The low byte comes first: bytes 34h, 12h give 1234h.
    return bytes[0] | (bytes[1] << 8);
}

unsigned dos_memory_top(void)
{
    return far_read_word(dos_segment(), 2);
}
