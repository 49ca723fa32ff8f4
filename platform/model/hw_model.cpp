/* The hardware operations on the host: each access is logged, in order,
 * and handed to the PC-98 model. */
#include "platform/hw.h"

#include "platform/model/access_log.h"
#include "platform/model/pc98_model.h"

void port_write(unsigned port, unsigned char value)
{
    access_log_port_write(port, value);
    pc98_port_write(port, value);
}

unsigned char port_read(unsigned port)
{
    // The model is read first because the log entry needs the value it gives.
    unsigned char value = pc98_port_read(port);
    access_log_port_read(port, value);
    return value;
}

void memory_write_word(unsigned segment, unsigned offset, unsigned value)
{
    // Bits above the low 16 are dropped from both the log and the memory. The word is stored low
    // byte first: 0x1234 puts 34 at offset and 12 after it.
    access_log_memory_word(segment, offset, value & 0xFFFF);
    unsigned char bytes[2] = {(unsigned char)(value & 0xFF),
                              (unsigned char)((value >> 8) & 0xFF)};
    pc98_memory_write(segment, offset, bytes, 2);
}

void memory_write(unsigned segment, unsigned offset, const void *bytes,
                  unsigned count)
{
    access_log_memory(ACCESS_MEMORY_WRITE, segment, offset, bytes, count);
    pc98_memory_write(segment, offset, static_cast<const unsigned char *>(bytes),
                      count);
}

void memory_read(unsigned segment, unsigned offset, void *bytes, unsigned count)
{
    // The read has to fill the buffer before the log hashes it; in the other order the entry would
    // describe the buffer's old contents.
    pc98_memory_read(segment, offset, static_cast<unsigned char *>(bytes), count);
    access_log_memory(ACCESS_MEMORY_READ, segment, offset, bytes, count);
}
