"""Shared code of the DOS tests: GRELVO.COM and the DOS test programs run
in DOSBox, headless, from a batch file in a mounted folder, with the
console output of each run in a file and its exit status (ERRORLEVEL) in
another."""

import os
import shutil
import subprocess
import tempfile
import unittest

DOS_BUILD = os.environ.get("GRELVO_DOS_BUILD", "")
DOSBOX = shutil.which("dosbox")
# A hung program hangs DOSBox: every session has a time limit.
SESSION_TIMEOUT = 90


def dos_programs_missing():
    """Why the DOS tests cannot run here, or None."""
    if not DOSBOX:
        return "dosbox is not installed (tools/install-deps.sh test installs it)"
    if not os.path.exists(os.path.join(DOS_BUILD, "GRELVO.COM")):
        return "no GRELVO.COM in GRELVO_DOS_BUILD (%r); tools/build-dos.sh makes it" % DOS_BUILD
    return None


def config(folder, ems):
    """A DOSBox configuration: a 386-class machine with the given EMS, no
    sound, and an [autoexec] that runs RUN.BAT in folder as drive C and
    then leaves DOSBox."""
    return "\n".join([
        "[sdl]", "fullscreen=false", "output=surface",
        "[dosbox]", "machine=svga_s3", "memsize=16",
        "[cpu]", "core=normal", "cputype=auto", "cycles=max",
        "[mixer]", "nosound=true",
        "[speaker]", "pcspeaker=false", "tandy=off", "disney=false",
        "[sblaster]", "sbtype=none", "[gus]", "gus=false", "[midi]", "mpu401=none",
        "[dos]", "xms=true", "umb=true", "ems=%s" % ("true" if ems else "false"),
        "[autoexec]", "mount c \"%s\"" % folder, "c:", "call RUN.BAT", "exit", ""])


class Batch:
    """The lines of RUN.BAT; each program run records its status."""

    def __init__(self):
        self.lines = ["@ECHO OFF"]
        self.count = 0

    def run(self, command, log):
        """command with its output in log; its ERRORLEVEL (0, 1, or 2 for
        anything above 1) goes to log with the extension .RC. A
        redirection on an IF line would empty the file even when the
        condition fails, so only ECHO lines redirect."""
        self.count += 1
        label = "L%d" % self.count
        rc = os.path.splitext(log)[0] + ".RC"
        self.lines += [
            "%s > %s" % (command, log),
            "IF ERRORLEVEL 2 GOTO %sA" % label,
            "IF ERRORLEVEL 1 GOTO %sB" % label,
            "ECHO 0 > %s" % rc, "GOTO %sC" % label,
            ":%sA" % label, "ECHO 2 > %s" % rc, "GOTO %sC" % label,
            ":%sB" % label, "ECHO 1 > %s" % rc,
            ":%sC" % label]

    def text(self):
        return "\r\n".join(self.lines) + "\r\n"


def run_session(folder, batch, ems=True, programs=("GRELVO.COM",)):
    """Copies the DOS programs into folder and runs batch there in one
    DOSBox session. Returns DOSBox's own output."""
    for name in programs:
        shutil.copy(os.path.join(DOS_BUILD, name), os.path.join(folder, name))
    with open(os.path.join(folder, "RUN.BAT"), "w", newline="") as f:
        f.write(batch.text())
    home = tempfile.mkdtemp(prefix="grelvo-dosbox-home-")
    try:
        conf = os.path.join(home, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(config(os.path.abspath(folder), ems))
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy",
                   SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        result = subprocess.run([DOSBOX, "-conf", conf], env=env,
                                capture_output=True, timeout=SESSION_TIMEOUT)
        return result.stdout.decode("latin-1") + result.stderr.decode("latin-1")
    finally:
        shutil.rmtree(home, ignore_errors=True)


def sessions_with_and_without_ems(root, prepare, programs=("GRELVO.COM",)):
    """One DOSBox session with EMS and one without, each in a fresh folder
    under root: prepare(folder, ems) puts the files in the folder and gives
    the Batch to run there. Returns the folders by EMS on (True) or off."""
    folders = {}
    for ems in (True, False):
        folder = os.path.join(root, "ems-on" if ems else "ems-off")
        os.makedirs(folder)
        run_session(folder, prepare(folder, ems), ems=ems, programs=programs)
        folders[ems] = folder
    return folders


def read_log(folder, log):
    """A run's console output as DOS wrote it; None when it is missing."""
    path = os.path.join(folder, log)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def read_status(folder, log):
    path = os.path.join(folder, os.path.splitext(log)[0] + ".RC")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return int(f.read().strip())


def lf_lines(data):
    """DOS text (every line end CR LF) as Linux text; None when a line feed
    comes without its carriage return."""
    if data.count(b"\n") != data.count(b"\r\n"):
        return None
    return data.replace(b"\r\n", b"\n")


def dos_name(name):
    """The 8.3 name DOS shows for a corpus file."""
    return name.upper()


class DosSessions(unittest.TestCase):
    """A test class whose DOS sessions run once for all its tests, in
    run_sessions, with cls.root a temporary folder of their own (removed at
    the end). The DOS programs must be there: DOSBox is one of the test
    packages, and GRELVO.COM is built first."""
    PREFIX = "grelvo-dos-"

    @classmethod
    def setUpClass(cls):
        missing = dos_programs_missing()
        if missing:
            raise AssertionError(missing)
        cls.root = tempfile.mkdtemp(prefix=cls.PREFIX)
        cls.addClassCleanup(shutil.rmtree, cls.root, ignore_errors=True)
        cls.run_sessions()


def bmp_files(folder):
    """The BMP files of folder by upper-case name: DOS writes .BMP."""
    files = {}
    for name in os.listdir(folder):
        if name.lower().endswith(".bmp"):
            with open(os.path.join(folder, name), "rb") as f:
                files[name.upper()] = f.read()
    return files
