/* The GA-1024 board: 1024x768 pixels of memory, a 256-entry colour table
 * and an output switch. Mode 2 shows the low byte of each pixel through the
 * table, mode 15 shows each pixel as an RGB565 word; the top-left 640x480
 * is what the board puts out. Mode 0 is the board's state before the run:
 * it shows nothing of its memory. A mode change keeps the memory; only the
 * engine reset clears it. */
#ifndef GRELVO_PLATFORM_MODEL_GA_MODEL_H
#define GRELVO_PLATFORM_MODEL_GA_MODEL_H

#include "platform/kit_ga.h"

enum {
    GA_WIDTH = KIT_GA_WIDTH,
    GA_HEIGHT = KIT_GA_HEIGHT,
    GA_START_MODE = 0,
    /* The driver's working area in E000:0000 that a mode set overwrites. */
    GA_E000_WORK_BYTES = 256
};

struct ga_model_state {
    int mode;
    int output_on;
    int recorded; /* the first mode set has recorded mode and output */
    int recorded_mode;
    int recorded_output;
    int engine_resets;
    int ended;
    unsigned char table[256][3]; /* red, green, blue */
    unsigned short pixels[GA_HEIGHT][GA_WIDTH];
};

/* The board's state (present or not); set up at the first call. */
struct ga_model_state *ga_model(void);
void ga_model_reset(void);
/* The chosen machine has a board. */
int ga_model_present(void);

#endif
