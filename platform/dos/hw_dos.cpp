/* The PC-98 hardware operations: in and out instructions, and memory by
 * segment and offset. */
#include "platform/hw.h"

#include "platform/dos/dos_regs.h"

void port_write(unsigned port, unsigned char value)
{
    asm volatile("outb %b0, %w1" : : "a"(value), "d"(port));
}

unsigned char port_read(unsigned port)
{
    unsigned char value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "d"(port));
    return value;
}

void memory_write_word(unsigned segment, unsigned offset, unsigned value)
{
    /* One 16-bit store: the bank register takes the word at once. */
    unsigned long di = offset & 0xFFFF;
    asm volatile("pushw %%es\n\t"
                 "movw %w2, %%es\n\t"
                 "movw %w1, %%es:(%%di)\n\t"
                 "popw %%es"
                 :
                 : "D"(di), "a"(value), "r"(segment)
                 : "memory");
}

void memory_write(unsigned segment, unsigned offset, const void *bytes,
                  unsigned count)
{
    far_write(segment, offset, bytes, count);
}

void memory_read(unsigned segment, unsigned offset, void *bytes,
                 unsigned count)
{
    far_read(segment, offset, bytes, count);
}
