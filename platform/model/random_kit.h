/* Controls of the kit's generator, for tests. */
#ifndef GRELVO_PLATFORM_MODEL_RANDOM_KIT_H
#define GRELVO_PLATFORM_MODEL_RANDOM_KIT_H

/* Puts the random generator back to its state at program start. */
void kit_random_reset(void);

#endif
