"""The real window, on an X server of the test's own (Xvfb): grelvo run with
no GRELVO_MACHINE on a display opens a window of the modelled PC-9821,
whose screenshots (xwd, read through ImageMagick and Pillow) must match the
picture worked out from the TIM files; keys typed into it with xdotool and
on the terminal answer the prompts; a waiting prompt costs no processor
time; closing the window ends the run as ESC does."""

import ctypes
import ctypes.util
import fcntl
import io
import os
import shutil
import subprocess
import termios
import time
import unittest

from PIL import Image

from grelvo_e2e import (ABORT, GRELVO, TempFolder, check_outputs, console, filled_pipe, main,
                        make_tim, read_tim, run_env)
from screen_support import check_picture, dump_names, expected_pictures, picture_of
from xvfb_support import WAIT, deadline_loop, start_xvfb, stop_xvfb

XVFB = shutil.which("Xvfb")
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
CPU_LIMIT = 0.05   # share of one core a waiting prompt may use
# The end of the title while a prompt waits: what the keys do.
KEYS = " - S saves and moves on, ESC ends, any other key moves on"


def send_delete_window(display, window):
    """What a window manager sends when the user closes a window: the
    WM_DELETE_WINDOW client message, through libX11."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]   # an XEvent is 24 longs

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise AssertionError("cannot open " + display)
    event = ClientMessage(type=33, window=window, format=32,
                          message_type=x11.XInternAtom(connection, b"WM_PROTOCOLS", 0))
    event.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


@unittest.skipUnless(XVFB, "Xvfb is not installed")
class Window(TempFolder):
    @classmethod
    def setUpClass(cls):
        for tool in ("xdotool", "xwd"):
            if not shutil.which(tool):
                raise AssertionError(tool + " is not installed (tools/install-deps.sh test)")
        if not CONVERT:
            raise AssertionError("ImageMagick's convert is not installed")
        cls.server, cls.display = start_xvfb(XVFB)

    @classmethod
    def tearDownClass(cls):
        stop_xvfb(cls.server)

    def setUp(self):
        super().setUp()
        self.program = self.terminal = self.stdout = None

    def tearDown(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        if self.terminal is not None:
            os.close(self.terminal)
        if self.stdout and not self.stdout.closed:
            self.stdout.close()
        super().tearDown()

    # ------------------------------------------------------------ helpers

    def x_tool(self, *args):
        return subprocess.run(list(args), env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, timeout=WAIT, check=True).stdout

    def start(self, args, script=None):
        """grelvo on the test's display, the default machine, dumps in
        self.dumps, and a terminal of its own on standard input (its
        controlling terminal, so that it reads keys from it); or, given a
        script, a pipe that holds it."""
        self.dumps, self.out = self.path("dumps"), self.path("out")
        os.mkdir(self.dumps)
        os.mkdir(self.out)
        env = run_env({"DISPLAY": self.display, "GRELVO_SCREEN_DUMP": self.dumps})
        env.pop("GRELVO_MACHINE", None)
        if script is None:
            self.terminal, stdin = os.openpty()
            terminal = lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        else:
            stdin, terminal = filled_pipe(script), None
        self.stdout = open(self.path("stdout"), "w+b")
        self.program = subprocess.Popen(
            [GRELVO] + args + [self.out], cwd=self.dir, env=env, stdin=stdin,
            stdout=self.stdout, stderr=subprocess.PIPE, start_new_session=True,
            preexec_fn=terminal)
        os.close(stdin)

    def window(self):
        for _ in deadline_loop("the window"):
            if self.program.poll() is not None:
                code, output, errors = self.finish()
                raise AssertionError("grelvo ended (status %d) before its window opened:\n%s\n%s"
                                     % (code, output, errors.decode(errors="replace")))
            # This program's window only: a window of an earlier test on the
            # same server may still be listed while it goes away.
            found = subprocess.run(["xdotool", "search", "--all", "--pid",
                                    str(self.program.pid), "--name", "^grelvo"],
                                   env=dict(os.environ, DISPLAY=self.display),
                                   capture_output=True, timeout=WAIT).stdout.split()
            if found:
                return int(found[0])

    def wait_for_dump(self, count):
        """Until the prompt has begun its count-th wait."""
        for _ in deadline_loop("screen dump %d" % count):
            self.assertIsNone(self.program.poll(), "grelvo ended early")
            if len(dump_names(self.dumps)) >= count:
                return

    def screenshot(self, window):
        xwd = self.x_tool("xwd", "-silent", "-id", str(window))
        png = subprocess.run([CONVERT, "xwd:-", "png:-"], input=xwd, capture_output=True,
                             timeout=WAIT, check=True).stdout
        with Image.open(io.BytesIO(png)) as image:
            return image.size, image.convert("RGB").tobytes()

    def check_window_shows(self, window, expected, what):
        """The window shows expected, pixel for pixel, once its refresh
        after the wait began has come through."""
        shot = None
        for _ in deadline_loop(what + " in the window", seconds=10):
            size, shot = self.screenshot(window)
            self.assertEqual(size, (640, 480), what)
            if shot == expected:
                return
        check_picture(self, shot, expected, what)

    def title(self, window):
        return self.x_tool("xdotool", "getwindowname", str(window)).decode().strip()

    def key(self, window, name):
        self.x_tool("xdotool", "windowfocus", "--sync", str(window))
        self.x_tool("xdotool", "key", name)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.program.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def finish(self):
        try:
            _, errors = self.program.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.program.kill()
            raise AssertionError("grelvo did not end")
        self.stdout.seek(0)
        output = self.stdout.read().decode()
        return self.program.returncode, output, errors

    # -------------------------------------------------------------- tests

    def test_window_keys_and_pictures(self):
        """A palette image with four tables, a 16-bit image, a 4-bit one and
        another 16-bit one. Each wait: the window matches the picture worked
        out in Python and the dump, and its title names the file and the
        number, and what the keys do. S and s typed in the window save two
        tables; an arrow, F5 and PgDn go on as any other key does, as x on
        the terminal does; ESC in the window ends the run with the abort
        message and status 0."""
        images = [read_tim(make_tim(self.path(name), *options)) for name, options in [
            ("a.tim", ("--flags", 9, "--width", 60, "--height", 90, "--cluts", 4, "--seed", 41)),
            ("b.tim", ("--flags", 2, "--width", 200, "--height", 150, "--seed", 42)),
            ("c.tim", ("--flags", 8, "--width", 25, "--height", 40, "--seed", 43)),
            ("d.tim", ("--flags", 2, "--width", 20, "--height", 10, "--seed", 46)),
        ]]
        expected = expected_pictures("pc9821", images)
        self.start(["*.tim"])
        window = self.window()
        # The title of the image after a save names the file saved.
        saved = " - saved " + self.out + "/a00%d.bmp"
        answers = [("window", "S", "a.tim [0]"), ("window", "Right", "a.tim [1]" + saved % 0),
                   ("window", "s", "a.tim [2]"), ("window", "F5", "a.tim [3]" + saved % 2),
                   ("terminal", b"x", "b.tim"), ("window", "Next", "c.tim"),
                   ("window", "Escape", "d.tim")]
        for wait, (source, key, title) in enumerate(answers):
            self.wait_for_dump(wait + 1)
            self.assertEqual(self.title(window), "grelvo - " + title + KEYS)
            self.check_window_shows(window, expected[wait], "picture %d" % wait)
            _, dumped = picture_of(os.path.join(self.dumps, "screen-%03d.bmp" % wait))
            check_picture(self, dumped, expected[wait], "dump %d" % wait)
            if wait == 4:
                before, started = self.cpu_seconds(), time.monotonic()
                time.sleep(3)
                share = (self.cpu_seconds() - before) / (time.monotonic() - started)
                self.assertLess(share, CPU_LIMIT, "a waiting prompt keeps the processor busy")
            if source == "window":
                self.key(window, key)
            else:
                os.write(self.terminal, key)
        status, output, errors = self.finish()
        self.assertEqual(status, 0, errors)
        self.assertEqual(output, console(["a.tim\a\a\a\a\n", "b.tim\a\n", "c.tim\a\n",
                                          "d.tim\a" + ABORT + "\n"], ""))
        check_outputs(self, self.out, {"a000.bmp": images[0].outputs[0],
                                       "a002.bmp": images[0].outputs[2]})
        self.assertEqual(errors.decode(), "grelvo: saved %s/a000.bmp\ngrelvo: saved %s/a002.bmp\n"
                         % (self.out, self.out))
        self.assertEqual(len(dump_names(self.dumps)), 7)

    def test_a_display_without_a_window_converts(self):
        """A DISPLAY that names no server: standard error says why there
        is no window, and the run converts."""
        image = read_tim(make_tim(self.path("a.tim"), "--flags", 2, "--width", 3,
                                  "--height", 2))
        env = run_env({"DISPLAY": ":%d" % (os.getpid() % 30000 + 30000)})
        env.pop("GRELVO_MACHINE", None)
        result = subprocess.run([GRELVO, "a.tim"], cwd=self.dir, env=env, capture_output=True,
                                timeout=WAIT, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), console(["a.tim\n"]))
        errors = result.stderr.decode()
        self.assertRegex(errors, r"^grelvo: no window: cannot reach the display DISPLAY=:\d+: .+; "
                                 r"converting instead\n$")
        check_outputs(self, self.dir, {"a.bmp": image.outputs[0]})

    def test_a_piped_script_with_a_window(self):
        """Keys piped in answer the prompts while the window is open, one
        byte each; once the script has ended the window's keys answer the
        rest (the run waits for them, as it waits with no script)."""
        images = [read_tim(make_tim(self.path(name), "--flags", 9, "--width", 8,
                                    "--height", 8, "--seed", seed))
                  for name, seed in (("a.tim", 47), ("b.tim", 48), ("c.tim", 49))]
        self.start(["*.tim"], script=b"xs")
        window = self.window()
        self.wait_for_dump(3)
        time.sleep(0.5)
        self.assertIsNone(self.program.poll(), "the end of the script ended the run")
        self.assertEqual(len(dump_names(self.dumps)), 3)
        self.assertEqual(self.title(window), "grelvo - c.tim - saved %s/b.bmp" % self.out + KEYS)
        self.key(window, "s")
        status, output, errors = self.finish()
        self.assertEqual(status, 0, errors)
        self.assertEqual(output, console(["a.tim\a\n", "b.tim\a\n", "c.tim\a\n"]))
        self.assertEqual(errors.decode(), "grelvo: saved %s/b.bmp\ngrelvo: saved %s/c.bmp\n"
                         % (self.out, self.out))
        check_outputs(self, self.out, {"b.bmp": images[1].outputs[0],
                                       "c.bmp": images[2].outputs[0]})

    def test_closing_the_window_is_esc(self):
        make_tim(self.path("a.tim"), "--flags", 2, "--width", 30, "--height", 20, "--seed", 44)
        make_tim(self.path("b.tim"), "--flags", 2, "--width", 30, "--height", 20, "--seed", 45)
        self.start(["*.tim"])
        window = self.window()
        self.wait_for_dump(1)
        send_delete_window(self.display, window)
        status, output, errors = self.finish()
        self.assertEqual(status, 0, errors)
        self.assertEqual(output, console(["a.tim\a" + ABORT + "\n"], ""))
        self.assertEqual(os.listdir(self.out), [])


if __name__ == "__main__":
    main()
