"""SIGINT, SIGTERM and SIGHUP: the first ends the run as ESC does, at the
next look for a key (after the image being saved is complete), with the
terminal put back, and then the program by that signal (the shell sees
128 plus its number); a second ends the program at once and removes the
output file it was writing, as SIGQUIT does at once, also during the
clean-up. Runs at a prompt use a pseudo-terminal, whose modes are compared
before and after."""

import fcntl
import os
import pty
import select
import shutil
import signal
import subprocess
import termios
import time
import unittest

from grelvo_e2e import (ABORT, GRELVO, TempFolder, check_bmp, console, fs_faults, main, make_tim,
                        read_tim, run_env, wait_stopped)

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def stop(process):
    """Stops the program and waits until it has stopped; signals sent then
    stay pending until SIGCONT. Two different signals are sent where two
    must arrive: a second of the same kind would merge with the first."""
    process.send_signal(signal.SIGSTOP)
    wait_stopped(process)


# The number of write(2), as /proc/PID/syscall gives it.
WRITE_CALL = {"x86_64": "1", "aarch64": "64", "i686": "4"}.get(os.uname().machine, "1")


def blocked_writing_stdout(process, seconds=60):
    """Whether the program comes to wait in a write to its standard output
    (the system call it sleeps in, from /proc) within seconds."""
    deadline = time.time() + seconds
    while time.time() < deadline and process.poll() is None:
        try:
            with open("/proc/%d/syscall" % process.pid) as f:
                fields = f.read().split()
            with open("/proc/%d/stat" % process.pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return False
        # The call's number, then its first argument: the descriptor.
        if state == "S" and len(fields) > 1 and fields[0] == WRITE_CALL and \
                int(fields[1], 16) == 1:
            return True
        time.sleep(0.001)
    return False


def controlling_terminal():
    """preexec_fn: a session of its own with the pty (stdin) as its
    controlling terminal, the program in the foreground."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class AtPrompt(TempFolder):
    def start_on_pty(self):
        make_tim(self.path("a.tim"), "--flags", 9, "--width", 4, "--height", 4)
        master, slave = pty.openpty()
        before = termios.tcgetattr(slave)
        process = subprocess.Popen([GRELVO, "a.tim"], cwd=self.dir, stdin=slave, stdout=slave,
                                   stderr=subprocess.PIPE, preexec_fn=controlling_terminal,
                                   env=run_env({"GRELVO_MACHINE": "pc9821",
                                                "GRELVO_EMS_TRACE": "1"}))
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        self.addCleanup(process.stderr.close)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return master, slave, before, process

    def read_until(self, master, text, seconds=30):
        seen = b""
        deadline = time.time() + seconds
        while text not in seen and time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    seen += os.read(master, 1000)
                except OSError:  # the program has gone and the pty is closed
                    break
        return seen

    def wait_prompt(self, master, slave, before):
        seen = self.read_until(master, b"\x07")
        self.assertIn(b"a.tim\x07", seen)
        during = termios.tcgetattr(slave)
        self.assertNotEqual(during[3] & (termios.ICANON | termios.ECHO),
                            before[3] & (termios.ICANON | termios.ECHO))
        return seen

    def test_one_signal_ends_the_run_as_esc_does(self):
        for sig in SIGNALS:
            with self.subTest(sig.name):
                master, slave, before, process = self.start_on_pty()
                seen = self.wait_prompt(master, slave, before)
                process.send_signal(sig)
                self.assertEqual(process.wait(timeout=30), -sig)
                seen += self.read_until(master, ABORT.encode() + b"\r\n", 5)
                text = seen.replace(b"\r\n", b"\n").decode()
                self.assertEqual(text, console(["a.tim\x07" + ABORT + "\n"], ""))
                # The EMS copy of a.tim, open while the prompt waits, is
                # given back on the way out.
                trace = process.stderr.read().decode().splitlines()
                handle = trace[2].split("-> ")[1]
                self.assertEqual(trace[2:], ["ems: allocate 1 pages -> " + handle,
                                             "ems: findname EF_TMP -> 0",
                                             "ems: setname %s EF_TMP -> 0" % handle,
                                             "ems: load %s 576 bytes -> 576" % handle,
                                             "ems: findname EF_TMP -> " + handle,
                                             "ems: free %s -> 0" % handle])
                self.assertEqual(termios.tcgetattr(slave), before)
                self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".bmp")], [])

    def test_second_signal_ends_at_once_with_the_terminal_put_back(self):
        master, slave, before, process = self.start_on_pty()
        self.wait_prompt(master, slave, before)
        # The first signal is pending while the program is stopped: the
        # second comes before it can look for a key.
        stop(process)
        process.send_signal(signal.SIGINT)
        process.send_signal(signal.SIGTERM)
        process.send_signal(signal.SIGCONT)
        # The kernel picks which of the two is handled first.
        self.assertIn(process.wait(timeout=30), (-signal.SIGINT, -signal.SIGTERM))
        self.assertEqual(termios.tcgetattr(slave), before)

    def test_second_signal_during_the_clean_up(self):
        """The first signal ends the run; its last message cannot be
        written (standard output is a full pipe), so the program stays in
        its clean-up until a second signal ends it, with the terminal as
        it was before the run."""
        make_tim(self.path("a.tim"), "--flags", 9, "--width", 4, "--height", 4)
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        before = termios.tcgetattr(slave)
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        process = subprocess.Popen([GRELVO, "a.tim"], cwd=self.dir, stdin=slave,
                                   stdout=write_end, stderr=subprocess.PIPE,
                                   preexec_fn=controlling_terminal,
                                   env=run_env({"GRELVO_MACHINE": "pc9821",
                                                "GRELVO_EMS_TRACE": "1"}))
        self.addCleanup(process.stderr.close)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        seen = b""
        while not seen.endswith(b"\x07"):
            ready, _, _ = select.select([read_end], [], [], 30)
            self.assertTrue(ready, "no prompt")
            seen += os.read(read_end, 1000)
        self.assertTrue(seen.endswith(b"a.tim\x07"))
        self.assertNotEqual(termios.tcgetattr(slave)[3] & termios.ICANON,
                            before[3] & termios.ICANON)
        # Filled through an opening of its own: the program's end of the
        # pipe must stay blocking.
        filler = os.open("/proc/self/fd/%d" % write_end, os.O_WRONLY | os.O_NONBLOCK)
        os.close(write_end)
        for chunk in (b"x" * 4096, b"x"):  # to the last byte, so that no write fits
            try:
                while True:
                    os.write(filler, chunk)
            except BlockingIOError:
                pass
        os.close(filler)
        process.send_signal(signal.SIGINT)
        # The EMS copy is given back in the clean-up, before the last
        # flush of standard output, which cannot finish.
        while True:
            line = process.stderr.readline()
            self.assertTrue(line, "the clean-up did not begin")
            if line.startswith(b"ems: free"):
                break
        # It goes on to the last flush of standard output and waits there.
        self.assertTrue(blocked_writing_stdout(process), "the program did not wait on its output")
        self.assertIsNone(process.poll(), "the program ended with a full standard output")
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=30), -signal.SIGTERM)
        self.assertEqual(termios.tcgetattr(slave), before)


    def test_quit_ends_at_once_with_the_terminal_put_back(self):
        """Ctrl-\\ (SIGQUIT) ends the program at once, as for any program,
        but with the terminal put back."""
        master, slave, before, process = self.start_on_pty()
        self.wait_prompt(master, slave, before)
        process.send_signal(signal.SIGQUIT)
        self.assertEqual(process.wait(timeout=30), -signal.SIGQUIT)
        self.assertEqual(termios.tcgetattr(slave), before)


    def test_ctrl_z_gives_the_terminal_back_while_stopped(self):
        """SIGTSTP stops the program with the terminal as the shell had
        it; once continued, the program's next look for a key makes it raw
        again, so a lone ESC (no Enter) ends the run."""
        make_tim(self.path("a.tim"), "--flags", 9, "--width", 4, "--height", 4)
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        before = termios.tcgetattr(slave)
        shell = subprocess.Popen(["/usr/bin/python3", "-c", JOB_SHELL, GRELVO, "a.tim"],
                                 cwd=self.dir, stdin=slave, stdout=slave,
                                 stderr=subprocess.PIPE, preexec_fn=controlling_terminal,
                                 env=run_env({"GRELVO_MACHINE": "pc9821"}))
        self.addCleanup(shell.stderr.close)
        self.addCleanup(lambda: shell.poll() is None and shell.kill())
        pid = int(shell.stderr.readline().split()[1])
        self.assertIn(b"a.tim\x07", self.read_until(master, b"\x07"))
        os.kill(pid, signal.SIGTSTP)
        stopped = shell.stderr.readline().split()
        self.assertEqual(stopped, [b"stopped", b"%d" % (before[3] & (termios.ICANON | termios.ECHO))])
        # It has gone on; its next look for a key makes the terminal raw.
        deadline = time.time() + 60
        while termios.tcgetattr(slave)[3] & termios.ICANON and time.time() < deadline:
            time.sleep(0.001)
        self.assertFalse(termios.tcgetattr(slave)[3] & termios.ICANON)
        os.write(master, b"\x1b")
        self.assertEqual(shell.stderr.readline().split(), [b"status", b"0"])
        self.assertEqual(shell.wait(timeout=30), 0)
        self.assertEqual(termios.tcgetattr(slave), before)


# A job-control shell in miniature: runs the program in a process group of
# its own in the foreground of the terminal, reports its pid, and when it
# stops reports the terminal's ICANON and ECHO bits and lets it go on.
JOB_SHELL = r"""
import os, signal, sys, termios
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
try:
    os.setpgid(pid, pid)
except OSError:
    pass
os.tcsetpgrp(0, pid)
os.write(2, b"child %d\n" % pid)
_, status = os.waitpid(pid, os.WUNTRACED)
if os.WIFSTOPPED(status):
    os.tcsetpgrp(0, os.getpgrp())
    modes = termios.tcgetattr(0)[3] & (termios.ICANON | termios.ECHO)
    os.write(2, b"stopped %d\n" % modes)
    os.tcsetpgrp(0, pid)
    os.kill(pid, signal.SIGCONT)
    _, status = os.waitpid(pid, 0)
os.write(2, b"status %d\n" % os.waitstatus_to_exitcode(status))
"""


class DuringConversion(TempFolder):
    """A converter run of four images that stops itself inside the save of
    the second (the stand-in's stop-in=2): the test finds it there from its
    state, never by racing the save. Polling from outside cannot promise
    that: a program that a test starts in a session of its own (for a
    controlling terminal) has a scheduling group of its own too, and on a
    busy machine it may save every file before the test looks once."""

    ROWS = 256  # an 8-bit image of 2048 x 256 pixels, written in several blocks

    def setUp(self):
        super().setUp()
        for name in ("a", "b", "c", "d"):
            make_tim(self.path(name + ".tim"), "--flags", 9, "--width", 1024,
                     "--height", self.ROWS, "--seed", ord(name))
        self.size = 1078 + 2048 * self.ROWS

    def start(self, terminal=None, faults=None):
        """The conversion, its keys from the terminal when one is given
        (each save ends with a look for a key, which puts it into raw
        mode), else from nowhere; it stops itself in the save of b.bmp."""
        extra = {"stdin": terminal, "preexec_fn": controlling_terminal} if terminal else {
            "stdin": subprocess.DEVNULL}
        env = fs_faults(",".join(["stop-in=2"] + ([faults] if faults else [])))
        process = subprocess.Popen([GRELVO, "-c", "*.tim", "out"], cwd=self.dir,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=run_env(env), **extra)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def assert_writing(self, process, name, before):
        """out/before is complete, out/name is not there yet, and the
        program holds open a file of out/ that has no name yet or a
        temporary one and is not out/before (whose descriptor may read as
        a file without a name until it is closed)."""
        out = self.path("out")
        done = os.stat(os.path.join(out, before))
        self.assertEqual(done.st_size, self.size)
        self.assertFalse(os.path.exists(os.path.join(out, name)))

        def unfinished(fd):
            target = os.readlink(fd)
            if not target.startswith(out + "/"):
                return False
            entry = target[len(out) + 1:]
            if not ((entry.startswith("#") and entry.endswith(" (deleted)")) or
                    (entry.startswith(".grelvo-") and entry.endswith(".part"))):
                return False
            st = os.stat(fd)
            return (st.st_dev, st.st_ino) != (done.st_dev, done.st_ino)
        fds = "/proc/%d/fd" % process.pid
        self.assertTrue(any(unfinished(os.path.join(fds, fd)) for fd in os.listdir(fds)),
                        "no unfinished file open")

    def start_stopped_in_b(self, terminal=None, faults=None):
        """A conversion into a new out/, stopped inside the save of b.bmp
        once a.bmp is complete."""
        shutil.rmtree(self.path("out"), ignore_errors=True)
        os.mkdir(self.path("out"))
        process = self.start(terminal, faults)
        wait_stopped(process, "the program did not stop in b.bmp")
        self.assert_writing(process, "b.bmp", "a.bmp")
        return process

    def test_first_signal_lets_the_file_being_written_finish(self):
        for sig in SIGNALS:
            with self.subTest(sig.name):
                process = self.start_stopped_in_b()
                process.send_signal(sig)
                process.send_signal(signal.SIGCONT)
                out, err = process.communicate(timeout=120)
                self.assertEqual(process.returncode, -sig)
                self.assertEqual(out.decode(), console(["a.tim\n", "b.tim" + ABORT + "\n"], ""))
                self.assertEqual(err, b"")
                self.assertEqual(sorted(os.listdir(self.path("out"))), ["a.bmp", "b.bmp"])
                for name in ("a", "b"):
                    with open(self.path(name + ".tim"), "rb") as f:
                        expected = read_tim(f.read()).outputs[0]
                    check_bmp(self, self.path("out", name + ".bmp"), expected)

    def test_second_signal_removes_the_file_being_written(self):
        self.end_while_writing((signal.SIGINT, signal.SIGHUP))

    def test_quit_removes_the_file_being_written(self):
        self.end_while_writing((signal.SIGQUIT,))

    def test_second_signal_removes_the_temporary_file_without_tmpfile(self):
        """Where no file can be made without a name (FAT), b.bmp is written
        under a temporary name: the second signal removes it."""
        self.end_while_writing((signal.SIGINT, signal.SIGTERM), "no-tmpfile")

    def end_while_writing(self, signals, faults=None):
        """Stops the program inside the save of b.bmp, sends signals and
        lets it go on: it must end by one of them, leaving a.bmp whole, no
        b.bmp nor any temporary file, and the terminal as it was."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        before = termios.tcgetattr(slave)
        process = self.start_stopped_in_b(slave, faults)
        # The look for a key after a.bmp has put the terminal in raw mode.
        self.assertNotEqual(termios.tcgetattr(slave)[3] & termios.ICANON,
                            before[3] & termios.ICANON)
        for sig in signals:
            process.send_signal(sig)
        process.send_signal(signal.SIGCONT)
        process.communicate(timeout=60)
        self.assertIn(process.returncode, [-sig for sig in signals])
        self.assertEqual(termios.tcgetattr(slave), before)
        self.assertEqual(os.listdir(self.path("out")), ["a.bmp"])
        with open(self.path("a.tim"), "rb") as f:
            check_bmp(self, self.path("out", "a.bmp"), read_tim(f.read()).outputs[0],
                      pixels=False)

    def test_a_kill_leaves_no_file_under_the_name_being_written(self):
        """SIGKILL inside the save of b.bmp: nothing can be cleaned up, and
        still no b.bmp is there, complete-looking or not; at most a
        temporary file, which no pattern of grelvo's takes for input."""
        process = self.start_stopped_in_b()
        process.kill()
        process.wait()
        names = sorted(os.listdir(self.path("out")))
        self.assertEqual(names[-1], "a.bmp")
        # The file being written had no name yet, or a temporary one.
        for name in names[:-1]:
            self.assertTrue(name.startswith(".grelvo-") and name.endswith(".part"), names)
            self.assertLess(os.path.getsize(self.path("out", name)), self.size)


if __name__ == "__main__":
    main()
