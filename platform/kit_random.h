/* The kit's random generator is the same on every platform: its one home
 * is platform/kit_random.cpp, which every build compiles. */
#ifndef GRELVO_PLATFORM_KIT_RANDOM_H
#define GRELVO_PLATFORM_KIT_RANDOM_H

/* Puts the generator back to its state at program start (tests). */
void kit_random_reset(void);

#endif
