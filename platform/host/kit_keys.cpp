#include "platform/host/kit_keys.h"

#include "platform/model/key_queue.h"
#include "platform/model/picture.h"
#include "platform/dos.h"
#include "platform/host/screen_dump.h"
#include "platform/posix/dos_reports.h"
#include "platform/kit.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace {

enum { WAIT_MS = 50 };

keys_window_pump window_pump;
bool window_gone;
bool input_ended;        /* standard input has no more keys */
bool stdin_enabled = true;
int input_is_terminal = -1;
volatile sig_atomic_t signal_pending;
bool wait_begun;         /* a prompt waits and no key has come yet */

/* The signals whose handlers end or stop the program, and so put the
 * terminal back. */
const int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGPIPE};

/* While the terminal's modes change, the handled signals wait: a handler
 * then never finds the terminal changed and the change not yet noted, or
 * noted and not yet made. */
void hold_signals(sigset_t *held)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : handled_signals)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, held);
}

void release_signals(const sigset_t *held)
{
    sigprocmask(SIG_SETMASK, held, nullptr);
}

/* The terminal's modes as the program found them, saved before the first
 * change; terminal_raw is set while the terminal is in the program's
 * modes. */
volatile sig_atomic_t terminal_raw;
struct termios terminal_saved;

/* Safe in a signal handler, and safe to call again from one while it
 * runs: the modes are put back once, with the handled signals held. */
void terminal_restore(void)
{
    sigset_t held;
    hold_signals(&held);
    if (terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal_saved);
        terminal_raw = 0;
    }
    release_signals(&held);
}

/* The output file being written (keys_output_file), kept where the signal
 * handler can reach it without a call that is unsafe in a handler. */
char output_being_written[DOS_PATH_SIZE + DOS_NAME_SIZE + 16];
volatile sig_atomic_t output_open;

/* Ends the program at once by the signal's own default action, without
 * leaving a file that was only partly written or the terminal raw. */
void end_at_once(int sig)
{
    if (output_open)
        unlink(output_being_written);
    terminal_restore();
    signal(sig, SIG_DFL);
    raise(sig);
}

/* The terminal put back, then sig's own default action (an end, or a
 * stop until SIGCONT) taken now, with sig let through. */
void take_default_action(int sig)
{
    terminal_restore();
    signal(sig, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, sig);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    raise(sig);
}

/* Ctrl-Z: while the program is stopped the terminal is as the shell had
 * it; the next look for a key after it goes on makes it raw again. */
void on_stop_signal(int sig)
{
    int saved_errno = errno;
    take_default_action(sig); /* stops here until SIGCONT */
    signal(sig, on_stop_signal);
    errno = saved_errno;
}

void on_end_signal(int sig)
{
    if (signal_pending) {
        /* A second signal: the run did not reach its next key test, or
         * is in its clean-up. */
        end_at_once(sig);
        return;
    }
    signal_pending = sig;
}

bool in_foreground(void)
{
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

/* Non-canonical, no echo, so single keys arrive at once and print nothing.
 * Signal keys (Ctrl-C) keep working and end the run as ESC does. */
void terminal_make_raw(void)
{
    if (terminal_raw || !in_foreground())
        return;
    sigset_t held;
    hold_signals(&held);
    struct termios raw;
    if (tcgetattr(STDIN_FILENO, &terminal_saved) == 0) {
        raw = terminal_saved;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
            terminal_raw = 1;
    }
    release_signals(&held);
}

bool input_ready(int timeout_ms)
{
    struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
    int n = poll(&fd, 1, timeout_ms);
    if (n < 0)
        return false;
    if (n > 0 && (fd.revents & (POLLNVAL | POLLERR))) {
        input_ended = true;
        return false;
    }
    return n > 0;
}

int read_byte(void)
{
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1)
        return c;
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
        input_ended = input_is_terminal != 1; /* a terminal has no end */
    return -1;
}

/* The next byte of an escape sequence, or -1 when none comes in time. */
int sequence_byte(void)
{
    return input_ready(KEY_ESCAPE_WAIT_MS) ? read_byte() : -1;
}

/* After ESC [ : parameter and intermediate bytes up to a final byte
 * (40h-7Eh), so that an arrow (ESC [ C), PgDn (ESC [ 6 ~) or F5
 * (ESC [ 1 5 ~) is one key. The Linux console's F1-F5 are ESC [ [ A-E. */
void skip_control_sequence(void)
{
    enum { SEQUENCE_MAX = 16 };
    int c = sequence_byte();
    if (c == '[') {
        sequence_byte();
        return;
    }
    for (int n = 0; n < SEQUENCE_MAX && c >= 0x20 && c < 0x40; n++)
        c = sequence_byte();
}

/* Arrow, function and editing keys send ESC and more bytes at once; Alt
 * with a key sends ESC and the key. Each is one key that goes on; only an
 * ESC with nothing after it in time (or a second ESC) is ESC. */
int read_terminal_key(void)
{
    int c = read_byte();
    if (c != KIT_KEY_ESC)
        return c;
    int next = sequence_byte();
    if (next < 0 || next == KIT_KEY_ESC)
        return KIT_KEY_ESC;
    if (next == '[')
        skip_control_sequence();
    else if (next == 'O')
        sequence_byte(); /* ESC O P is F1, ESC O A an arrow on some terminals */
    return KEY_OTHER;
}

bool stdin_is_terminal(void)
{
    if (input_is_terminal < 0)
        input_is_terminal = isatty(STDIN_FILENO) ? 1 : 0;
    return input_is_terminal == 1;
}

/* A pipe or file holds all its keys from the start, so it cannot be read as
 * keys typed at a given moment. While nothing is shown (a converter run)
 * it is not read at all. Once a screen is in use it is a script of
 * answers: each byte answers one prompt that waits (see
 * kit_key_wait_idle), and an ESC ends the run at the next look for a key
 * of any kind. The next byte waits here. */
int script_next = -1;

void script_peek(int timeout_ms)
{
    if (script_next < 0 && !input_ended && input_ready(timeout_ms))
        script_next = read_byte();
}

int read_stdin_key(void)
{
    if (input_ended || !stdin_enabled)
        return -1;
    if (stdin_is_terminal()) {
        terminal_make_raw();
        if (!terminal_raw)
            return -1;
        return input_ready(0) ? read_terminal_key() : -1;
    }
    /* A converter run leaves a pipe or file alone: it may hold what the
     * caller reads next (ls | while read f; do grelvo -c "$f"; done). */
    if (!picture_ever_changed)
        return -1;
    script_peek(0);
    if (script_next != KIT_KEY_ESC)
        return -1;
    int key = script_next;
    script_next = -1;
    return key;
}

void pump_window(int timeout_ms)
{
    if (window_pump && !window_gone && window_pump(timeout_ms) < 0)
        window_gone = true;
}

} // namespace

void keys_output_file(const char *path)
{
    output_open = 0;
    if (!path)
        return;
    size_t length = strlen(path);
    if (length >= sizeof output_being_written)
        return; /* cannot happen: out_path is no longer */
    memcpy(output_being_written, path, length + 1);
    output_open = 1;
}

void keys_set_window_pump(keys_window_pump pump)
{
    window_pump = pump;
    window_gone = false;
}

void keys_start(void)
{
    static bool started;
    if (started)
        return;
    started = true;
    atexit(terminal_restore);
    signal(SIGINT, on_end_signal);
    signal(SIGTERM, on_end_signal);
    signal(SIGHUP, on_end_signal);
    /* Ctrl-\ quits at once, as it does every program, but cleanly. */
    signal(SIGQUIT, end_at_once);
    /* A reader that has gone (| head -1) ends the program quietly, as it
     * ends other tools, but without a half-written file left behind or
     * the terminal left raw. */
    signal(SIGPIPE, end_at_once);
    signal(SIGTSTP, on_stop_signal);
    /* A file-size limit makes a write fail (EFBIG) instead of killing the
     * program in the middle of a file: the save then ends as on a full
     * disk, and the unfinished file is removed. */
    signal(SIGXFSZ, SIG_IGN);
}

void keys_terminal_restore(void)
{
    terminal_restore();
}

void keys_end_by_signal(void)
{
    int sig = signal_pending;
    if (sig)
        take_default_action(sig);
}

int keys_signal_pending(void)
{
    return signal_pending != 0;
}

void keys_use_stdin(int enabled)
{
    stdin_enabled = enabled != 0;
}

void keys_reset(void)
{
    key_queue_reset();
    script_next = -1;
    input_ended = false;
    input_is_terminal = -1;
    signal_pending = 0;
    window_gone = false;
    wait_begun = false;
}

int kit_inkey(void)
{
    if (signal_pending)
        return KIT_KEY_ESC;
    pump_window(0);
    int key = key_queue_pop();
    if (key < 0)
        key = read_stdin_key();
    if (key >= 0)
        wait_begun = false;
    return key;
}

int kit_key_wait_idle(void)
{
    if (!wait_begun) {
        wait_begun = true;
        screen_dump_at_wait();
        reports_prompt_waits();
    }
    if (signal_pending || key_queue_count() > 0)
        return 0;
    bool window_open = window_pump && !window_gone;
    bool script = stdin_enabled && !stdin_is_terminal();
    if (script) {
        script_peek(window_open ? 0 : WAIT_MS);
        if (script_next >= 0) {
            key_queue_push(script_next);
            script_next = -1;
            return 0;
        }
    }
    if ((input_ended || !stdin_enabled) && !window_open)
        return -1;
    if (window_open)
        pump_window(WAIT_MS);
    else if (!script)
        input_ready(WAIT_MS);
    return 0;
}
