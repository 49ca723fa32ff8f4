/* What the GA-1024 kit of every platform shares: the board's 1024x768
 * pixels, and the clip of a rectangle to them. */
#ifndef GRELVO_PLATFORM_KIT_GA_H
#define GRELVO_PLATFORM_KIT_GA_H

enum { KIT_GA_WIDTH = 1024, KIT_GA_HEIGHT = 768 };

/* Narrows [*low, *high] to its part inside [0, size - 1]: 1, or 0 when no
 * part of it is inside. */
static inline int kit_ga_clip(int *low, int *high, int size)
{
    if (*low < 0)
        *low = 0;
    if (*high > size - 1)
        *high = size - 1;
    return *low <= *high;
}

#endif
