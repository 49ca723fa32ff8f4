/* The PC-98 hardware as the display code sees it: I/O ports and memory
 * reached by segment and offset. On the host these go to a model of the
 * machine that records every access; on DOS to in/out and far pointers. */
#ifndef GRELVO_PLATFORM_HW_H
#define GRELVO_PLATFORM_HW_H

void port_write(unsigned port, unsigned char value);
unsigned char port_read(unsigned port);
void memory_write_word(unsigned segment, unsigned offset, unsigned value);
void memory_write(unsigned segment, unsigned offset, const void *bytes,
                  unsigned count);
void memory_read(unsigned segment, unsigned offset, void *bytes,
                 unsigned count);

#endif
