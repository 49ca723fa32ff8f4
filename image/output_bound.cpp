#include "image/output_bound.h"

#ifndef GRELVO_DOS

static const char *input_path = NULL;
static dos_uoffset input_made = 0;
static dos_uoffset input_bound = 0; /* 0 until the input's size is asked */
static int input_refused = 0;

static const dos_uoffset bound_min = (dos_uoffset)OUTPUT_BOUND_MIN_MIB << 20;

void output_bound_begin(const char *path)
{
    input_path = path;
    input_made = 0;
    input_bound = 0;
    input_refused = 0;
}

/* The input's size is asked only once its files pass the least bound,
 * which every real file stays within. */
static dos_uoffset bound_of_input(void)
{
    if (input_bound == 0) {
        long size = 0;
        int handle = input_path ? dos_open_sized(input_path, &size) : -1;
        if (handle >= 0)
            dos_close(handle);
        dos_uoffset times = handle >= 0 && size > 0 ? (dos_uoffset)size * OUTPUT_BOUND_TIMES : 0;
        input_bound = times > bound_min ? times : bound_min;
    }
    return input_bound;
}

int output_bound_take(dos_uoffset bytes)
{
    if (input_refused)
        return 0;
    if (input_made + bytes > bound_min && input_made + bytes > bound_of_input()) {
        input_refused = 1;
        return -1;
    }
    input_made += bytes;
    return 1;
}

dos_uoffset output_bound_bytes(void)
{
    return bound_of_input();
}

#endif
