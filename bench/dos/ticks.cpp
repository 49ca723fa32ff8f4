/* TICKS.COM, the clock of the DOS benchmark (bench/dos_bench.py):
 *
 *   TICKS.COM LABEL    prints "LABEL COUNT"
 *
 * COUNT is the PC-9821's free-running 24-bit time-stamp counter (ports
 * 5Ch and 5Eh, 307.2 kHz), which on DOSBox-X runs on the emulated clock:
 * at fixed cycles its counts are the instructions run, whatever else the
 * host machine does. It goes round every 54.6 seconds; the benchmark keeps
 * the spans it measures shorter. */
#include <stdio.h>

/* Port 5Ch holds bits 0-15 of the count, port 5Eh bits 8-23: the two
 * reads agree on bits 8-15 unless the count moved on between them. */
static unsigned long time_stamp(void)
{
    unsigned short low, high;
    do {
        asm volatile("inw $0x5C, %0" : "=a"(low));
        asm volatile("inw $0x5E, %0" : "=a"(high));
    } while ((low >> 8) != (high & 0xFFu));
    return (low & 0xFFu) | (unsigned long)high << 8;
}

int main(int argc, char **argv)
{
    printf("%s %lu\n", argc > 1 ? argv[1] : "-", time_stamp());
    return 0;
}
