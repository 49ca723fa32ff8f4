/* The DOS build's way to the machine: software interrupts with a full set
 * of registers, and byte copies to and from memory anywhere in the first
 * megabyte by segment and offset. */
#ifndef GRELVO_PLATFORM_DOS_DOS_REGS_H
#define GRELVO_PLATFORM_DOS_DOS_REGS_H

struct dos_regs {
    unsigned short ax, bx, cx, dx, si, di, ds, es, flags;
};

enum { DOS_FLAG_CARRY = 0x0001, DOS_FLAG_ZERO = 0x0040 };

/* INT number with *regs loaded; the registers and flags come back in
 * *regs. In crt0.S. */
extern "C" void dos_interrupt(int number, struct dos_regs *regs);

/* The program's own segment (CS = DS = ES = SS in a .COM program). */
unsigned dos_segment(void);
/* All registers 0 but DS and ES, which are the program's segment, so that
 * a near pointer in DX, SI or DI is a valid far address. */
void dos_regs_clear(struct dos_regs *regs);
/* INT 21h with regs: 0, or -1 when DOS reports an error (carry set). */
int dos_call(struct dos_regs *regs);

/* The offset of a near pointer within the program's segment. */
static inline unsigned short near_offset(const void *pointer)
{
    return (unsigned short)(unsigned long)pointer;
}

void far_read(unsigned segment, unsigned offset, void *to, unsigned count);
void far_write(unsigned segment, unsigned offset, const void *from,
               unsigned count);
void far_fill(unsigned segment, unsigned offset, unsigned char value,
              unsigned count);
unsigned char far_read_byte(unsigned segment, unsigned offset);
unsigned far_read_word(unsigned segment, unsigned offset);

/* The first segment past the memory DOS gave the program (PSP word 2). */
unsigned dos_memory_top(void);

#endif
