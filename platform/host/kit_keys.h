/* Keys for kit_inkey on the host: from the window (when there is one), the
 * terminal (read without waiting, no echo, put back on every way out; its
 * escape sequences are keys of their own) or a pipe or file on standard
 * input. A pipe or file is read only once a screen is in use, as a script
 * of answers: each byte answers one prompt that waits, an ESC ends the run
 * at the next look for a key. A converter run never reads it, so a loop
 * that feeds file names to grelvo on standard input keeps them all.
 * Signals that should end the run read as ESC. */
#ifndef GRELVO_PLATFORM_HOST_KIT_KEYS_H
#define GRELVO_PLATFORM_HOST_KIT_KEYS_H

/* A key that gives no character (an arrow, a function key, Home, End,
 * PgUp, PgDn; Alt with a key): it answers a prompt and goes on. ESC is the
 * kit's KIT_KEY_ESC. */
enum { KEY_OTHER = 0 };

/* How long the bytes after an ESC from the terminal may take to make one
 * escape sequence; an ESC with nothing after it for this long is ESC. */
enum { KEY_ESCAPE_WAIT_MS = 100 };

/* A window's event pump: waits up to timeout_ms for events (0: just
 * looks), pushing its keys with key_queue_push (platform/model/key_queue.h). Returns -1 once the window is
 * gone for good, else 0. */
typedef int (*keys_window_pump)(int timeout_ms);
void keys_set_window_pump(keys_window_pump pump);

/* Installs the signal handlers and the terminal's restoration at exit. */
void keys_start(void);
/* Puts the terminal's modes back, as the program found them (it takes
 * them again at its next look for a key). */
void keys_terminal_restore(void);
/* When a signal has ended the run (SIGINT, SIGTERM, SIGHUP), ends the
 * program by that signal, its default action, with the terminal put back:
 * the shell sees 128 plus its number, and a script or loop around the
 * program stops as it would for any program. Otherwise it returns. Called
 * once the run's message and clean-up are done. */
void keys_end_by_signal(void);
/* 1 once a signal has asked the run to end (SIGINT, SIGTERM, SIGHUP), for
 * work that looks for no key (the round trip's command lines), else 0. */
int keys_signal_pending(void);
/* The named file being written that is not complete (null: none): a
 * temporary file, or one written in place, which a second signal removes
 * as it ends the program (platform/host/dos_program.cpp). */
void keys_output_file(const char *path);

/* Whether standard input is a source of keys (on by default; tests turn it
 * off and push their keys). */
void keys_use_stdin(int enabled);

/* Forgets queued keys, input state and pending signals (tests). */
void keys_reset(void);

#endif
