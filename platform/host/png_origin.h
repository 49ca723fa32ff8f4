/* The host's record of where the image of the output file being written
 * came from (dos_output_origin, platform/dos.h), as the text of the PNG
 * file's origin chunk (roundtrip/origin_record.h). */
#ifndef GRELVO_PLATFORM_HOST_PNG_ORIGIN_H
#define GRELVO_PLATFORM_HOST_PNG_ORIGIN_H

#include <string>

/* The chunk's text for the image handed over last, or "" when none was;
 * the record is used up (the next output file has its own). */
std::string png_origin_take(void);

#endif
