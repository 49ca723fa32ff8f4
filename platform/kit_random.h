/* The kit's random generator is the same on every platform: its step is
 * kit_random_next in platform/kit.h, its state and the rest live in
 * platform/kit_random.cpp, which every build compiles. */
#ifndef GRELVO_PLATFORM_KIT_RANDOM_H
#define GRELVO_PLATFORM_KIT_RANDOM_H

/* Puts the generator back to its state at program start (tests). */
void kit_random_reset(void);

#endif
