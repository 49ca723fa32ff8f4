#ifndef GRELVO_DRIVER_PROMPT_H
#define GRELVO_DRIVER_PROMPT_H

/* The one keyboard read of the program. ESC ends the run. While key_wait
 * is set: drops keys typed ahead, rings the bell (unless key_beep is 0)
 * and waits; gives 1 for S or s, else the key's code. With key_wait 0 it
 * only looks for ESC and gives 0. */
int key_prompt(void);

#endif
