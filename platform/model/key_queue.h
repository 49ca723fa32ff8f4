/* The keys typed and not yet read: the window's, the terminal's or the web
 * page's keys wait here, oldest first, for kit_inkey. It holds 64 keys; a
 * key typed while it is full is lost, as on a full keyboard buffer. */
#ifndef GRELVO_PLATFORM_MODEL_KEY_QUEUE_H
#define GRELVO_PLATFORM_MODEL_KEY_QUEUE_H

/* Adds key (its low 8 bits). */
void key_queue_push(int key);
/* The oldest key, taken out of the queue, or -1 when there is none. */
int key_queue_pop(void);
/* How many keys wait. */
int key_queue_count(void);
/* Empties the queue (tests). */
void key_queue_reset(void);

#endif
