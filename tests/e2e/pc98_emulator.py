"""GRELVO.COM on an emulated PC-9821: DOSBox-X (../shared/tools/dosbox-x,
machine=pc98, its own BIOS) run on an X server of the tests' own. Its
window is exactly the emulated screen (640x400, or 640x480 in the 480-line
mode); pictures of it come from xwd, read by ImageMagick (not from
import: given a window that has gone, import falls back to waiting for a
mouse click with the X server grabbed, which stops every client), keys go
in with xdotool. A session runs RUN.BAT from a mounted folder; the test
drives it stop by stop:

- a gate (PAUSE in the batch) waits for the text screen, takes its
  picture and goes on with a key: the first gate's picture, before any
  run, is the text screen of a machine that has run no grelvo;
- a run of GRELVO.COM is driven prompt by prompt: the key for a prompt is
  typed once the window shows the picture expected there, so it reaches
  the program while it waits (a key typed during the drawing is dropped).
"""

import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

from dosbox_e2e import DOS_BUILD, Batch
from grelvo_e2e import SHARED
from xvfb_support import start_xvfb, stop_xvfb

DOSBOX_X = os.path.join(SHARED, "tools", "dosbox-x", "dosbox-x")
XVFB = shutil.which("Xvfb")
XDOTOOL = shutil.which("xdotool")
XWD = shutil.which("xwd")
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
PROGRAMS = ("GRELVO.COM", "PC98MODE.COM")

SESSION_LIMIT = 240   # seconds: DOSBox-X ends itself then (-time-limit)
PROMPT_WAIT = 60      # seconds a prompt's picture may take to appear
GATE_WAIT = 15        # seconds for the text screen to come back at a gate
BLINK_SAMPLES = 1.2   # seconds the first gate watches the cursor blink

# The keys the tests type, as xdotool names them and as the Linux build
# reads them from a pipe.
KEY_BYTES = {"s": b"s", "S": b"S", "x": b"x", "space": b" ", "Return": b"\r",
             "Escape": b"\x1b"}


def emulator_missing():
    """Why the emulated PC-98 cannot run here, or None."""
    if not os.access(DOSBOX_X, os.X_OK):
        return "no DOSBox-X at %s (it comes with ../shared)" % DOSBOX_X
    for name, tool in (("Xvfb", XVFB), ("xdotool", XDOTOOL), ("xwd", XWD),
                       ("ImageMagick's convert", CONVERT)):
        if not tool:
            return name + " is not installed (tools/install-deps.sh test)"
    for program in PROGRAMS:
        if not os.path.exists(os.path.join(DOS_BUILD, program)):
            return "no %s in GRELVO_DOS_BUILD (%r); tools/build-dos.sh makes it" % (
                program, DOS_BUILD)
    return None


def require_emulator():
    """Skips the calling test class with one line when the emulator or an
    X server is missing; in CI a missing piece fails it."""
    missing = emulator_missing()
    if missing:
        if os.environ.get("CI") == "true":
            raise AssertionError(missing)
        print("skipping the emulated PC-98 tests: " + missing, file=sys.stderr)
        raise unittest.SkipTest(missing)


def config(folder, ems, cputype, pc98_settings, floppy=None):
    """folder is drive C:; floppy, a 2HD disk image, drive A: when given."""
    drives = ["mount c \"%s\"" % folder]
    if floppy:
        drives.append("imgmount a \"%s\" -t floppy" % floppy)
    return "\n".join(
        ["[sdl]", "output=surface", "showmenu=false",
         "[dosbox]", "machine=pc98", "memsize=16",
         "[cpu]", "core=normal", "cputype=%s" % cputype, "cycles=max",
         "[mixer]", "nosound=true",
         "[pc98]"] + list(pc98_settings) +
        ["[dos]", "xms=true", "ems=%s" % ("true" if ems else "false"),
         "[autoexec]"] + drives + ["c:", "call RUN.BAT", "exit", ""])


class Script:
    """RUN.BAT and the stops the driver makes in it, in order."""

    def __init__(self):
        self.batch = Batch()
        self.stops = []
        self.gates = 0

    def gate(self, mode_log=True):
        """PC98MODE's report (unless mode_log is false), then a PAUSE at
        which the driver takes the picture of the text screen."""
        number = self.gates
        self.gates += 1
        if mode_log:
            self.batch.lines.append("PC98MODE.COM > MODE%d.LOG" % number)
        self.batch.lines += ["ECHO gate > GATE%d.TXT" % number, "PAUSE > NUL"]
        self.stops.append(("gate", number))

    def grelvo(self, name, args, keys=(), actions=None):
        """GRELVO.COM with args (DOS form) and its console in name.LOG;
        keys[i] answers prompt i, after actions[i] (a function of the
        session folder) when there is one."""
        self.batch.run("GRELVO.COM " + args, name + ".LOG")
        self.stops.append(("run", name, list(keys), dict(actions or {})))


class Picture:
    def __init__(self, size, rgb):
        self.size, self.rgb = size, rgb

    def __eq__(self, other):
        return isinstance(other, Picture) and (self.size, self.rgb) == (other.size, other.rgb)

    def __hash__(self):
        return hash((self.size, self.rgb))


class Session:
    """One DOSBox-X session running script in folder. Observations:
    gates[n] the last picture seen at gate n (reference: the set of
    pictures of gate 0, the cursor blinking), prompts[name] the pictures
    seen at each prompt of that run, and problems, what went wrong while
    driving."""

    def __init__(self, folder, script, ems=True, cputype="auto", pc98_settings=(),
                 floppy=None, programs=PROGRAMS):
        self.folder = os.path.abspath(folder)
        self.script = script
        self.ems, self.cputype, self.pc98_settings = ems, cputype, pc98_settings
        # The disk image mounted as drive A:, and the DOS build's programs
        # copied into the folder (drive C:).
        self.floppy, self.programs = floppy, programs
        self.gates, self.prompts, self.problems = {}, {}, []
        self.reference = set()
        self.window = None

    # ---------------------------------------------------------- the run

    def run(self, expected_prompts, gate_matches=None):
        """Starts the session and drives it to its end. expected_prompts:
        {run name: the pictures its prompts must show, in order}.
        gate_matches(number, picture, reference): whether a gate shows what
        it should; by default one of the reference pictures."""
        for name in self.programs:
            shutil.copy(os.path.join(DOS_BUILD, name), os.path.join(self.folder, name))
        with open(os.path.join(self.folder, "RUN.BAT"), "w", newline="") as f:
            f.write(self.script.batch.text())
        home = tempfile.mkdtemp(prefix="grelvo-dosbox-x-home-")
        conf = os.path.join(home, "dosbox-x.conf")
        with open(conf, "w") as f:
            f.write(config(self.folder, self.ems, self.cputype, self.pc98_settings,
                           self.floppy))
        # An X server of the session's own: nothing of an earlier session
        # (a key the server still holds down) reaches this one.
        server, self.display = start_xvfb(XVFB)
        env = dict(os.environ, HOME=home, DISPLAY=self.display, SDL_VIDEODRIVER="x11",
                   SDL_AUDIODRIVER="dummy")
        env.pop("WAYLAND_DISPLAY", None)
        self.process = subprocess.Popen(
            [DOSBOX_X, "-nopromptfolder", "-fastlaunch", "-nogui",
             "-time-limit", str(SESSION_LIMIT), "-conf", conf],
            env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            matches = gate_matches or (lambda n, picture, reference: picture in reference)
            for stop in self.script.stops:
                if self.process.poll() is not None:
                    self.problems.append("DOSBox-X ended before %r" % (stop,))
                    break
                if stop[0] == "gate":
                    self.drive_gate(stop[1], matches)
                elif not self.drive_run(stop[1], stop[2], stop[3],
                                        expected_prompts.get(stop[1], [])):
                    break  # the keys that follow would answer the wrong prompts
            else:
                self.process.wait(timeout=SESSION_LIMIT + 30)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            stop_xvfb(server)
            shutil.rmtree(home, ignore_errors=True)

    def drive_gate(self, number, matches):
        marker = os.path.join(self.folder, "GATE%d.TXT" % number)
        if not self.wait_until(lambda: os.path.exists(marker), PROMPT_WAIT):
            self.problems.append("gate %d never came" % number)
            return
        if number == 0:
            # The text screen with the cursor in each phase of its blink.
            end = time.monotonic() + BLINK_SAMPLES
            while time.monotonic() < end:
                picture = self.picture()
                if picture:
                    self.reference.add(picture)
                time.sleep(0.05)
            self.gates[0] = picture
        else:
            self.gates[number] = self.wait_for_picture(
                lambda p: matches(number, p, self.reference), GATE_WAIT)
        self.key("space")

    def drive_run(self, name, keys, actions, expected):
        """Answers the prompts of one run; False when a prompt never shows
        its picture."""
        seen = self.prompts.setdefault(name, [])
        for i, key in enumerate(keys):
            want = expected[i] if i < len(expected) else None
            picture = self.wait_for_picture(lambda p: p == want, PROMPT_WAIT)
            seen.append(picture)
            if picture != want:
                self.problems.append("%s: prompt %d never showed its picture" % (name, i))
                return False
            if i in actions:
                actions[i](self.folder)
            self.key(key)
        return True

    # ---------------------------------------------------------- helpers

    def wait_until(self, condition, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.process.poll() is None:
            if condition():
                return True
            time.sleep(0.05)
        return condition()

    def wait_for_picture(self, good, seconds):
        """The first picture for which good holds within seconds, else the
        last one seen."""
        end = time.monotonic() + seconds
        picture = None
        while time.monotonic() < end and self.process.poll() is None:
            picture = self.picture()
            if picture is not None and good(picture):
                return picture
            time.sleep(0.03)
        return picture

    def x_tool(self, *args):
        return subprocess.run(list(args), env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, timeout=30)

    def find_window(self):
        ids = self.x_tool(XDOTOOL, "search", "--onlyvisible", "--pid",
                          str(self.process.pid)).stdout.split()
        self.window = ids[-1].decode() if ids else None
        if self.window:
            # Keys go to the window under the pointer (there is no window
            # manager): the pointer is put in the middle of the emulator's.
            self.x_tool(XDOTOOL, "mousemove", "--window", self.window, "320", "200")
        return self.window

    def picture(self):
        """The window as a Picture, or None when it cannot be read (not
        there yet, or gone); a window that cannot be read is looked for
        again once."""
        for _ in range(2):
            if self.window or self.find_window():
                dump = self.x_tool(XWD, "-silent", "-id", self.window)
                if dump.returncode == 0 and dump.stdout:
                    ppm = subprocess.run([CONVERT, "xwd:-", "-depth", "8", "ppm:-"],
                                         input=dump.stdout, capture_output=True, timeout=30)
                    if ppm.returncode == 0:
                        with Image.open(io.BytesIO(ppm.stdout)) as image:
                            return Picture(image.size, image.convert("RGB").tobytes())
            self.window = None
        return None

    def key(self, name):
        """Types a key through the XTEST extension, as a keyboard would:
        press and release reach the server whatever becomes of the window
        (a key sent to a window with --window can stay held down in the
        server when the window goes between the press and the release)."""
        if self.window or self.find_window():
            self.x_tool(XDOTOOL, "key", name)


def read_values(folder, log):
    """The "key value" lines of a test program's output, or None."""
    path = os.path.join(folder, log)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        lines = f.read().decode("ascii", "replace").splitlines()
    return dict(line.partition(" ")[::2] for line in lines if line)
