/* The PC-98 utility kit: BIOS display services, direct console input,
 * EMS, machine identification, random numbers and the GA-1024 board.
 * The core reaches the machine's services only through these calls; the
 * host build answers them from models, a DOS build from real interrupts.
 * Values are 16-bit in the kit's own terms; the C types are wider where
 * that costs nothing and keeps arithmetic exact. */
#ifndef GRELVO_PLATFORM_KIT_H
#define GRELVO_PLATFORM_KIT_H

#include <stdint.h>

/* Machine flags of kit_get_machine. */
enum {
    KIT_MACHINE_PC9821_BIOS = 0x04, /* BIOS byte 0000:045C bit 6: display-mode services */
    KIT_MACHINE_PC98 = 0x20         /* a PC-98 family machine */
};
/* Where the kit looks for the display-mode services (and
 * kit_display_mode asks each time): that bit of that BIOS byte. */
enum { KIT_BIOS_MODE_BYTE = 0x045C, KIT_BIOS_MODE_SERVICES = 0x40 };

int kit_get_machine(void);

/* INT 18h display services. */
void kit_text_show(void);
void kit_text_hide(void);
void kit_graph_show(void);
void kit_graph_clear(void);
/* Mask 0: returns the display-mode word. Otherwise sets
 * (word & ~mask) | (value & mask) and returns the new word. 0 without the
 * PC-9821 display services. */
unsigned kit_display_mode(unsigned mask, unsigned value);
/* Tell a resident 30-line text BIOS, if any, before and after the display
 * mode change; they give 0, which nobody needs. */
int kit_bios30_enter(void);
int kit_bios30_leave(void);

/* A waiting key 0..255, or -1 at once when none is waiting. Never waits.
 * ESC, the key that ends a run, is 0x1B. */
enum { KIT_KEY_ESC = 0x1B };
int kit_inkey(void);
/* Called between two empty kit_inkey reads of a waiting prompt: lets the
 * platform rest until a key may have come (a short blocking wait on the
 * host, nothing on DOS). Returns -1 when no key can ever come again (keys
 * read from a pipe or file that has ended, or a closed window), else 0. */
int kit_key_wait_idle(void);

/* 0..32767: bits 16-30 of x after x = x * 22695477 + 1 (mod 2^32); x
 * starts at 1 and is never reseeded. */
int kit_random(void);
/* The same draws in a loop of the caller's own, which keeps the state
 * where it is quickest to reach: x = kit_random_take() is the state, each
 * draw x = kit_random_next(x) gives the number kit_random_number(x), and
 * kit_random_put(x) hands the state back. Nothing else may draw between. */
uint32_t kit_random_take(void);
void kit_random_put(uint32_t state);
static inline uint32_t kit_random_next(uint32_t x)
{
    return x * 22695477u + 1u;
}
static inline int kit_random_number(uint32_t x)
{
    return (int)((x >> 16) & 0x7FFF);
}
/* The state count draws on, as count calls of kit_random leave it, at the
 * cost of a few dozen: for pixels nobody sees. */
void kit_random_skip(unsigned long count);

/* EMS (LIM 4.0). Handles are 1..65535; 0 is "none" or "refused". The
 * driver's own results are kept: 0 or the driver's error code. Memory
 * comes in pages of 16,384 bytes. */
enum { KIT_EMS_PAGE_SIZE = 16384 };
int kit_ems_exist(void); /* 1 when an EMS driver is there, else 0 */
/* A handle of bytes rounded up to 16,384-byte pages, or 0. */
unsigned kit_ems_allocate(unsigned long bytes);
int kit_ems_setname(unsigned handle, const char name[8]); /* 0 or an error */
unsigned kit_ems_findname(const char name[8]); /* the handle, or 0 */
int kit_ems_free(unsigned handle); /* 0 or an error code */
/* count bytes from the open file handle to the EMS handle at offset, in
 * chunks of at most 16,384 bytes. Returns count, or -1 on failure. */
long kit_ems_load(int file_handle, unsigned handle, unsigned long offset,
                  unsigned long count);
/* count bytes from the EMS handle at offset into dest. 0 or an error code. */
int kit_ems_read(unsigned handle, unsigned long offset, void *dest,
                 unsigned long count);

/* GA-1024 board. Modes: 2 = 640x480, a byte a pixel through a colour
 * table; 15 = 640x480, an RGB565 word a pixel. */
enum { KIT_GA_MODE_256 = 2, KIT_GA_MODE_RGB565 = 15 };
/* 0, or -1 when there is no board driver or no such mode. The first call
 * that succeeds records the board's state for kit_ga_end(1). */
int kit_ga_set_mode(int mode);
void kit_ga_engine_reset(void);
void kit_ga_display(int on);
void kit_ga_set_palette(int red, int green, int blue, int index);
void kit_ga_boxfill(int x1, int y1, int x2, int y2, unsigned value);
/* Rectangle with inclusive corners filled row by row from buffer (bytes in
 * mode 2, little-endian words in mode 15), clipped to 1024x768. */
void kit_ga_put_image(int x1, int y1, int x2, int y2, int transfer,
                      const void *buffer);
void kit_ga_end(int restore);

#endif
