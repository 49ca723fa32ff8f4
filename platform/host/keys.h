/* Keys for kit_inkey on the host: from the window (when there is one), the
 * terminal (read without waiting, no echo, put back on every way out) or a
 * pipe or file on standard input (keys pressed one by one while nothing is
 * shown; once a screen is in use, a script of answers: each byte answers
 * one prompt that waits, an ESC ends the run at the next look for a key).
 * Signals that should end the run read as ESC. */
#ifndef GRELVO_PLATFORM_HOST_KEYS_H
#define GRELVO_PLATFORM_HOST_KEYS_H

enum { KEY_ESC = 0x1B };

/* A key from another source (the window) joins the queue. */
void keys_push(int key);

/* A window's event pump: waits up to timeout_ms for events (0: just
 * looks), pushing its keys with keys_push. Returns -1 once the window is
 * gone for good, else 0. */
typedef int (*keys_window_pump)(int timeout_ms);
void keys_set_window_pump(keys_window_pump pump);

/* Installs the signal handlers and the terminal's restoration at exit. */
void keys_start(void);

/* Whether standard input is a source of keys (on by default; tests turn it
 * off and push their keys). */
void keys_use_stdin(int enabled);

/* Forgets queued keys, input state and pending signals (tests). */
void keys_reset(void);

#endif
