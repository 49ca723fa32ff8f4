/* GRELVO_SCREEN_DUMP=DIR: each time a prompt begins to wait for a key, the
 * picture of the modelled screen (picture.h, the same one the window
 * shows) is written as DIR/screen-000.bmp, screen-001.bmp, ..., 24-bit
 * BMP, 640x480. Runs that never wait (-k, converter runs) write none. */
#ifndef GRELVO_PLATFORM_HOST_SCREEN_DUMP_H
#define GRELVO_PLATFORM_HOST_SCREEN_DUMP_H

/* Called by the keys when a prompt's wait begins. */
void screen_dump_at_wait(void);

#endif
