/* The record of where an output's image came from (roundtrip/origin_record.h)
 * made of what the core hands over before each output image
 * (dos_output_origin, platform/dos.h): the Linux build and the page write
 * it into their PNG files alike. */
#ifndef GRELVO_ROUNDTRIP_OUTPUT_ORIGIN_H
#define GRELVO_ROUNDTRIP_OUTPUT_ORIGIN_H

#include "platform/dos.h"
#include "roundtrip/origin_record.h"

/* The record of origin; its file is the name of the file read without its
 * folder. */
origin_record origin_of_output(const struct dos_output_origin *origin);

#endif
