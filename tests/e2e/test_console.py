"""The console output of whole runs, byte for byte, in UTF-8 and in
Shift-JIS, with the exit status and the names of the files written: the
command line, the output directory, the dispatch by name, ESC from the
keyboard, and output files that cannot be created or written."""

import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

from grelvo_e2e import (ABORT, CANNOT_CREATE, CANNOT_WRITE, DIR_NOT_FOUND, GRELVO, TempFolder,
                        UNSUPPORTED, USAGE, VERSION, check_outputs, console, main,
                        make_console_files, make_tim, read_tim, run, run_env, run_on_terminal)

MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "grelvo.1")
# Longer than a DOS path could be; Linux paths have room for it.
LONG_DIR = "d" * 200
ENCODINGS = [("utf-8", {"LANG": "C.UTF-8"}), ("cp932", {"LANG": "ja_JP.SJIS"})]


def make_template(folder):
    """The files every case starts from: the console files, a dot file,
    the pack under names of other cases and a second name, and folders
    (which never match)."""
    pack = make_console_files(folder)
    make_tim(os.path.join(folder, ".hidden.tim"), "--flags", 2, "--width", 2, "--height", 1,
             "--seed", 5)
    for name in ("FACE.PAC", "Face.Pac", "face2.pac"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(pack)
    shutil.copy(os.path.join(folder, "b.tim"), os.path.join(folder, "-k.tim"))
    os.mkdir(os.path.join(folder, "out"))
    os.mkdir(os.path.join(folder, "sub.tim"))
    os.mkdir(os.path.join(folder, LONG_DIR))
    os.mkdir(os.path.join(folder, "B:"))


def line(name, message=""):
    return name + message + "\n"


def unsupported(name, tabs):
    return name + "\t" * tabs + UNSUPPORTED + "\n"


def err(*lines):
    """Standard error of a run: one "grelvo: " line for each event."""
    return "".join("grelvo: " + l + "\n" for l in lines)


# The English help of -h and --help, checked by what it must say rather
# than letter by letter (Console.check_help).
HELP = object()

NOT_READ = "not read: grelvo reads .tim files and face.pac"
NOT_READ_PACK = ("not read: a pack is read only when named face.pac (grelvo --pack reads any "
                 ".pac file as one)")
NO_FILE = "No such file or directory"
NOT_AN_OPTION = ("not an option (the option is -b, -c or -k, after the long options; "
                 "grelvo --help lists them)")

# label, arguments, keys on stdin, expected console text, exit status,
# the BMP files written (paths from the run's folder), standard error.
CASES = [
    ("no argument", [], b"", console([USAGE]), 0, [], ""),
    ("unknown option", ["-x", "a.tim"], b"", console([USAGE]), 1, [],
     err("-x: " + NOT_AN_OPTION)),
    ("question mark", ["-?", "a.tim"], b"", console([USAGE]), 1, [],
     err("-?: " + NOT_AN_OPTION)),
    ("lone dash", ["-", "a.tim"], b"", console([USAGE]), 1, [],
     err("-: " + NOT_AN_OPTION)),
    ("option without file name", ["-c"], b"", console([USAGE]), 1, [],
     err("-c: no file pattern after the option")),
    ("-h", ["-h"], b"", HELP, 0, [], ""),
    ("--help", ["--help"], b"", HELP, 0, [], ""),
    ("--help after another long option", ["--target-directory=out", "--help"], b"", HELP, 0,
     [], ""),
    ("-H is no help", ["-H"], b"", console([USAGE]), 1, [],
     err("-H: " + NOT_AN_OPTION)),
    ("unknown long option", ["--frob", "a.tim"], b"", console([USAGE]), 1, [],
     err("--frob: not an option (grelvo --help lists them)")),
    ("a long option after the option is a name", ["-c", "--help"], b"", console([]), 1, [],
     err("--help: " + NO_FILE)),
    ("long option without its value", ["--target-directory"], b"", console([USAGE]), 1, [],
     err("--target-directory: no value after the option (grelvo --help)")),
    # The PNG files' alpha: a value it takes, and only with --png.
    ("--alpha with a value it does not take", ["--png", "--alpha=grey", "a.tim"], b"",
     console([USAGE]), 1, [], err("--alpha=grey: not a value the option takes (grelvo --help)")),
    ("--alpha VALUE with a value it does not take", ["--png", "--alpha", "0", "a.tim"], b"",
     console([USAGE]), 1, [], err("--alpha: not a value the option takes (grelvo --help)")),
    ("--alpha without --png", ["--alpha=stp", "-c", "a.tim"], b"", console([USAGE]), 1, [],
     err("--alpha: only PNG files have alpha: give --png as well (BMP files stay opaque)")),
    ("--alpha VALUE", ["--alpha", "none", "--png", "-c", "a.tim"], b"",
     console([line("a.tim")]), 0, [], ""),
    ("-- ends the options", ["--", "-k.tim", "out"], b"", console([line("-k.tim")]), 0,
     ["out/-k.bmp"], ""),
    ("-- after the option", ["-c", "--", "-k.tim"], b"", console([line("-k.tim")]), 0,
     ["-k.bmp"], ""),
    ("-- alone", ["--"], b"", console([USAGE]), 1, [],
     err("--: no file pattern after the option")),
    ("--version", ["--version"], b"", console([], VERSION + "\n"), 0, [], ""),
    ("upper-case option", ["-K", "a.tim"], b"", console([line("a.tim")]), 0, ["a.bmp"], ""),
    ("only the second character counts", ["-kc", "a.tim"], b"",
     console([line("a.tim")]), 0, ["a.bmp"], ""),
    ("no beep", ["-b", "a.tim"], b"", console([line("a.tim")]), 0, ["a.bmp"], ""),
    ("pattern matching nothing", ["nothing*.tim"], b"", console([]), 0, [],
     err("nothing*.tim: no file matches")),
    ("pattern in a folder that is not there", ["gone/*.tim"], b"", console([]), 1, [],
     err("gone/*.tim: cannot search gone/: " + NO_FILE)),
    ("pattern in a folder that is a file", ["afile/*.tim"], b"", console([]), 1, [],
     err("afile/*.tim: cannot search afile/: Not a directory")),
    ("a name that names no file", ["psn_hatt.tim"], b"", console([]), 1, [],
     err("psn_hatt.tim: " + NO_FILE)),
    # Several names, as cp takes them: the last argument is the folder.
    ("names the shell expanded", ["-c", "a.tim", "b.tim", "m.tim", "out"], b"",
     console([line("a.tim"), line("b.tim"), line("m.tim")]), 0,
     ["out/a.bmp", "out/b.bmp", "out/m000.bmp", "out/m001.bmp", "out/m002.bmp"], ""),
    ("names and patterns in the order given, one run's names kept apart",
     ["m.tim", "?.tim", "nothing*", "out"], b"",
     console([line("m.tim"), line("a.tim"), line("b.tim"), line("m.tim")]), 0,
     ["out/m000.bmp", "out/m001.bmp", "out/m002.bmp", "out/a.bmp", "out/b.bmp",
      "out/m.tim000.bmp", "out/m.tim001.bmp", "out/m.tim002.bmp"],
     err("nothing*: no file matches")),
    ("a missing name among several", ["a.tim", "psn_hatt.tim", "b.tim", "out"], b"",
     console([line("a.tim"), line("b.tim")]), 1, ["out/a.bmp", "out/b.bmp"],
     err("psn_hatt.tim: " + NO_FILE)),
    ("the last of several names is a file", ["-c", "a.tim", "b.tim", "m.tim"], b"",
     console([], DIR_NOT_FOUND + "\n"), 1, [],
     err("m.tim: not a folder (with several names, the last is the output folder)")),
    ("the last of several names is not there", ["a.tim", "b.tim", "gone"], b"",
     console([], DIR_NOT_FOUND + "\n"), 1, [], err("gone: " + NO_FILE)),
    ("--target-directory", ["--target-directory=out", "-c", "a.tim", "b.tim"], b"",
     console([line("a.tim"), line("b.tim")]), 0, ["out/a.bmp", "out/b.bmp"], ""),
    ("--target-directory DIR, one name", ["--target-directory", "out/", "a.tim"], b"",
     console([line("a.tim")]), 0, ["out/a.bmp"], ""),
    ("--target-directory naming a file", ["--target-directory=afile", "a.tim"], b"",
     console([], DIR_NOT_FOUND + "\n"), 1, [],
     err("afile: not a folder (with several names, the last is the output folder)")),
    ("no extension", ["README"], b"", console([unsupported("README", 1)]), 0, [],
     err("README: " + NOT_READ)),
    ("twelve characters", ["abcdefgh.txt"], b"",
     console([unsupported("abcdefgh.txt", 0)]), 0, [], err("abcdefgh.txt: " + NOT_READ)),
    ("short name", ["a.txt"], b"", console([unsupported("a.txt", 1)]), 0, [],
     err("a.txt: " + NOT_READ)),
    ("pack not named face", ["data.pac"], b"", console([unsupported("data.pac", 0)]), 0, [],
     err("data.pac: " + NOT_READ_PACK)),
    ("face2.pac", ["face2.pac"], b"", console([unsupported("face2.pac", 0)]), 0, [],
     err("face2.pac: " + NOT_READ_PACK)),
    ("--pack reads every .pac file as a pack", ["--pack", "*.pac"], b"",
     console([line("FACE.PAC"), line("Face.Pac"), line("data.pac"), line("face.pac"),
              line("face2.pac")]), 0,
     ["FACE000.bmp", "FACE001.bmp", "Face000.bmp", "Face001.bmp", "data000.bmp",
      "data001.bmp", "face000.bmp", "face001.bmp", "face2000.bmp", "face2001.bmp"], ""),
    ("--pack leaves other files as they are", ["--pack", "-c", "a.tim", "README", "out"], b"",
     console([line("a.tim"), unsupported("README", 1)]), 0, ["out/a.bmp"],
     err("README: " + NOT_READ)),
    ("refused image", ["bad.tim"], b"", console([line("bad.tim")]), 0, [],
     err("bad.tim: 24-bit TIM images are read only by grelvo --scan")),
    ("FACE.TIM is a single file", ["FACE.TIM"], b"", console([line("FACE.TIM")]), 0,
     ["FACE.bmp"], ""),
    ("FACE.PAC", ["FACE.PAC"], b"", console([line("FACE.PAC")]), 0,
     ["FACE000.bmp", "FACE001.bmp"], ""),
    ("Face.Pac", ["Face.Pac"], b"", console([line("Face.Pac")]), 0,
     ["Face000.bmp", "Face001.bmp"], ""),
    ("every file, sorted by name", ["*"], b"", console([
        line("-k.tim"), line("FACE.PAC"), line("FACE.TIM"), line("Face.Pac"),
        unsupported("README", 1), line("a.tim"), unsupported("a.txt", 1),
        unsupported("abcdefgh.txt", 0), unsupported("afile", 1), line("b.tim"), line("bad.tim"),
        unsupported("data.pac", 0), line("face.pac"), unsupported("face2.pac", 0),
        line("m.tim")]), 0,
     ["-k.bmp", "FACE000.bmp", "FACE001.bmp", "FACE.bmp", "Face000.bmp", "Face001.bmp",
      "a.bmp", "b.bmp", "face000.bmp", "face001.bmp",
      "m000.bmp", "m001.bmp", "m002.bmp"],
     err("README: " + NOT_READ, "a.txt: " + NOT_READ, "abcdefgh.txt: " + NOT_READ,
         "afile: " + NOT_READ, "bad.tim: 24-bit TIM images are read only by grelvo --scan",
         "data.pac: " + NOT_READ_PACK, "face2.pac: " + NOT_READ_PACK)),
    ("a dot file only for a dot pattern", [".*"], b"", console([line(".hidden.tim")]), 0,
     [".hidden.bmp"], ""),
    ("a folder is not a file", ["sub.tim"], b"", console([]), 1, [],
     err("sub.tim: is a folder: give a pattern, as in 'sub.tim/*.tim'")),
    ("letters match in any case", ["*.TIM"], b"", console([
        line("-k.tim"), line("FACE.TIM"), line("a.tim"), line("b.tim"), line("bad.tim"),
        line("m.tim")]), 0,
     ["-k.bmp", "FACE.bmp", "a.bmp", "b.bmp", "m000.bmp", "m001.bmp", "m002.bmp"],
     err("bad.tim: 24-bit TIM images are read only by grelvo --scan")),
    ("a name in another case", ["A.TIM"], b"", console([line("a.tim")]), 0, ["a.bmp"], ""),
    ("output directory", ["a.tim", "out"], b"", console([line("a.tim")]), 0, ["out/a.bmp"],
     ""),
    ("output directory with /", ["a.tim", "out/"], b"", console([line("a.tim")]), 0,
     ["out/a.bmp"], ""),
    ("output directory with \\", ["a.tim", "out\\"], b"", console([line("a.tim")]), 0,
     ["out/a.bmp"], ""),
    ("output directory not found", ["a.tim", "missing"], b"",
     console([], DIR_NOT_FOUND + "\n"), 1, [], err("missing: " + NO_FILE)),
    ("long output directory", ["a.tim", LONG_DIR], b"", console([line("a.tim")]), 0,
     [LONG_DIR + "/a.bmp"], ""),
    # No drive letters on Linux: B: is a folder of that name.
    ("B: is a folder", ["a.tim", "B:"], b"", console([line("a.tim")]), 0, ["B:/a.bmp"], ""),
    ("B:\\ is the same folder", ["a.tim", "B:\\"], b"", console([line("a.tim")]), 0,
     ["B:/a.bmp"], ""),
    ("an option in a later place is a name", ["a.tim", "-c"], b"",
     console([], DIR_NOT_FOUND + "\n"), 1, [],
     err("-c: " + NO_FILE + " (an option is taken only before the names, after the long "
         "options)")),
    ("AB:", ["a.tim", "AB:"], b"", console([], DIR_NOT_FOUND + "\n"), 1, [],
     err("AB:: " + NO_FILE)),
    ("output directory is a file", ["a.tim", "afile"], b"",
     console([line("a.tim", CANNOT_CREATE)], ""), 1, [],
     err("afile: not a folder, so afile/a.bmp cannot be made (quote the pattern, as in "
         "grelvo -c '*.tim' out, if the shell expanded it)")),
    ("output directory is a device", ["a.tim", "/dev/null"], b"",
     console([], DIR_NOT_FOUND + "\n"), 1, [],
     err("/dev/null: not a folder but a character device")),
    # A converter run leaves a pipe on standard input alone: it may hold
    # what the caller reads next.
    ("no keys from a pipe", ["?.tim"], b"\x1b",
     console([line("a.tim"), line("b.tim"), line("m.tim")]), 0,
     ["a.bmp", "b.bmp", "m000.bmp", "m001.bmp", "m002.bmp"], ""),
]

# Keys typed on the terminal of a converter run: ESC is looked for after
# every save, and any other key is dropped.
TERMINAL_CASES = [
    ("ESC after the first file", ["?.tim"], b"\x1b", console([line("a.tim", ABORT)], ""),
     0, ["a.bmp"]),
    ("ESC between colour tables", ["m.tim"], b"\x1b", console([line("m.tim", ABORT)], ""),
     0, ["m000.bmp"]),
    ("ESC inside the pack", ["face.pac"], b"\x1b", console([line("face.pac", ABORT)], ""),
     0, ["face000.bmp"]),
    ("ESC after another key", ["?.tim"], b"x\x1b",
     console([line("a.tim"), line("b.tim", ABORT)], ""), 0, ["a.bmp", "b.bmp"]),
    ("an arrow is not ESC", ["?.tim"], b"\x1b[C",
     console([line("a.tim"), line("b.tim"), line("m.tim")]), 0,
     ["a.bmp", "b.bmp", "m000.bmp", "m001.bmp", "m002.bmp"]),
]


def bmp_paths(folder):
    found = []
    for root, _, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, f), folder)
                  for f in files if f.endswith(".bmp")]
    return sorted(found)


class Console(TempFolder):
    @classmethod
    def setUpClass(cls):
        cls.template = tempfile.mkdtemp(prefix="grelvo-e2e-template-")
        make_template(cls.template)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.template, ignore_errors=True)

    def fresh(self, name):
        folder = self.path(name)
        shutil.copytree(self.template, folder)
        return folder

    def test_cases(self):
        for encoding, env in ENCODINGS:
            for number, (label, args, keys, text, status, written, errors) in enumerate(CASES):
                with self.subTest(label, encoding=encoding):
                    folder = self.fresh("case%02d.%s" % (number, encoding))
                    result = run(args, folder, env=env, stdin=keys)
                    if text is HELP:
                        self.check_help(result.stdout)
                    else:
                        self.assertEqual(result.stdout, text.encode(encoding))
                    self.assertEqual(result.returncode, status)
                    self.assertEqual(bmp_paths(folder), sorted(written))
                    self.assertEqual(result.stderr.decode(), errors)

    def check_help(self, stdout):
        """An English usage, with no banner: the synopsis, every option,
        the keys and where the manual is. Each long option it lists is one
        the program takes, and the manual page has it too."""
        text = stdout.decode("ascii")
        self.assertTrue(text.startswith("Usage: grelvo "), text)
        for words in ("-b ", "-c ", "-k ", "-- ", "-h, --help", "--version", "ESC", " S ",
                      "man grelvo"):
            self.assertIn(words, text)
        long_options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", text))
        self.assertIn("--target-directory", long_options)
        with open(MANUAL) as f:
            manual = f.read().replace("\\-", "-")
        for option in sorted(long_options):
            result = run([option, "x"], self.template)
            self.assertNotIn(b"not an option", result.stderr, option)
            self.assertTrue(option in manual, option + " is not in the manual page")

    def test_keys_from_the_terminal(self):
        for encoding, env in ENCODINGS:
            for number, (label, args, keys, text, status, written) in enumerate(TERMINAL_CASES):
                with self.subTest(label, encoding=encoding):
                    folder = self.fresh("terminal%02d.%s" % (number, encoding))
                    result = run_on_terminal(args, folder, keys, env=env)
                    self.assertEqual(result.stdout, text.encode(encoding))
                    self.assertEqual(result.returncode, status)
                    self.assertEqual(bmp_paths(folder), sorted(written))
                    self.assertEqual(result.stderr, b"")

    def test_names_of_one_run_keep_apart(self):
        """Two inputs that would give one name: the later image takes more
        of its input's name, and nothing written in the run is lost. A file
        that was there before the run is still overwritten."""
        folder = self.path("apart")
        os.mkdir(folder)
        sources = {}
        for name, options in [("chara01.tim", ("--flags", 9, "--cluts", 3)),
                              ("chara02.tim", ("--flags", 8, "--cluts", 2)),
                              ("a.TIM", ("--flags", 2)), ("a.tim", ("--flags", 9)),
                              ("old.tim", ("--flags", 2))]:
            sources[name] = read_tim(make_tim(os.path.join(folder, name), *options,
                                              "--width", 2, "--height", 2,
                                              "--seed", len(sources)))
        with open(os.path.join(folder, "old.bmp"), "wb") as f:
            f.write(b"from before the run")
        result = run(["-c", "*.tim"], folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = lambda name, i=0: sources[name].outputs[i]
        check_outputs(self, folder, {
            "a.bmp": out("a.TIM"), "a.tim.bmp": out("a.tim"),
            "chara000.bmp": out("chara01.tim", 0), "chara001.bmp": out("chara01.tim", 1),
            "chara002.bmp": out("chara01.tim", 2),
            "chara02000.bmp": out("chara02.tim", 0), "chara02001.bmp": out("chara02.tim", 1),
            "old.bmp": out("old.tim")})

    def test_a_loop_feeding_names_on_standard_input(self):
        """ls | while read: each converter run leaves the names it has not
        read for the loop."""
        folder = self.fresh("loop")
        script = 'ls ?.tim | while read f; do "$0" -c "$f" out; done'
        result = subprocess.run(["sh", "-c", script, GRELVO], cwd=folder, env=run_env(),
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "out"))),
                         ["a.bmp", "b.bmp", "m000.bmp", "m001.bmp", "m002.bmp"])

    def test_standard_output_that_cannot_be_written(self):
        """A full device: every image is still saved, standard error says
        why, and the status is 1, for the help as for a run. A reader that
        has gone: the program ends quietly at its first write, by SIGPIPE,
        as other tools do."""
        converted = ["out/a.bmp", "out/b.bmp", "out/m000.bmp", "out/m001.bmp", "out/m002.bmp"]
        read_end, write_end = os.pipe()
        os.close(read_end)
        full = os.open("/dev/full", os.O_WRONLY)
        try:
            for label, args, stdout, status, written, errors in [
                    ("full", ["-c", "?.tim", "out"], full, 1, converted,
                     err("standard output: No space left on device")),
                    ("help on a full device", ["--help"], full, 1, [],
                     err("standard output: No space left on device")),
                    ("closed pipe", ["-c", "?.tim", "out"], write_end, -signal.SIGPIPE, [], "")]:
                with self.subTest(label):
                    folder = self.fresh(label.replace(" ", "_"))
                    result = subprocess.run([GRELVO] + args, cwd=folder, env=run_env(),
                                            stdin=subprocess.DEVNULL, stdout=stdout,
                                            stderr=subprocess.PIPE, timeout=120)
                    self.assertEqual(result.returncode, status)
                    self.assertEqual(result.stderr.decode(), errors)
                    self.assertEqual(bmp_paths(folder), written)
        finally:
            os.close(write_end)
            os.close(full)

    def test_a_pack_under_another_name(self):
        """--pack reads data.pac, which holds a.tim and b.tim on 2048-byte
        boundaries, as face.pac is read: both images, read back by Pillow,
        numbered after the pack's own name."""
        folder = self.fresh("pack_under_another_name")
        result = run(["--pack", "-c", "data.pac", "out"], folder)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(os.path.join(folder, "a.tim"), "rb") as a, \
                open(os.path.join(folder, "b.tim"), "rb") as b:
            images = [read_tim(a.read()), read_tim(b.read())]
        check_outputs(self, os.path.join(folder, "out"),
                      {"data000.bmp": images[0].outputs[0], "data001.bmp": images[1].outputs[0]})

    def test_a_run_without_any_display_says_it_converts(self):
        """No DISPLAY, no WAYLAND_DISPLAY and no GRELVO_MACHINE: a run
        that would show its images converts, and standard error says so,
        naming the folder; standard output is as ever. So does a PC-9801
        chosen by name, which has no screen grelvo shows images on. A
        converter run, GRELVO_MACHINE=none and a PC-9801 with the board
        (which shows them) say nothing."""
        note = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): converting every image into "
        pc9801 = ("GRELVO_MACHINE=pc9801: no screen to show images on (neither the PC-9821's "
                  "256-colour mode nor a GA-1024 board): converting every image into ")
        for label, args, machine, written, errors in [
                ("pc9801", ["a.tim", "out"], "pc9801", "out/a.bmp", err(pc9801 + "out")),
                ("pc9801, -c", ["-c", "a.tim", "out"], "pc9801", "out/a.bmp", ""),
                ("pc9801-ga", ["-k", "a.tim", "out"], "pc9801-ga", None, ""),
                ("a folder", ["a.tim", "out"], None, "out/a.bmp", err(note + "out")),
                ("the current folder", ["a.tim"], None, "a.bmp",
                 err(note + "the current folder")),
                ("-k", ["-k", "a.tim", "out/"], None, "out/a.bmp", err(note + "out/")),
                ("-c", ["-c", "a.tim", "out"], None, "out/a.bmp", ""),
                ("GRELVO_MACHINE=none", ["a.tim", "out"], "none", "out/a.bmp", "")]:
            with self.subTest(label):
                folder = self.fresh("no_display_" + label.replace(" ", "_").replace("=", "_"))
                env = run_env()
                env.pop("GRELVO_MACHINE", None)
                if machine:
                    env["GRELVO_MACHINE"] = machine
                result = subprocess.run([GRELVO] + args, cwd=folder, env=env,
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=120)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout.decode(), console([line("a.tim")]))
                self.assertEqual(result.stderr.decode(), errors)
                self.assertEqual(bmp_paths(folder), [written] if written else [])

    def test_names_as_the_shell_find_and_xargs_give_them(self):
        """Names the shell expands (one starting with a dash among them),
        and names that find -exec {} + and xargs put last."""
        written = ["out/-k.bmp", "out/a.bmp", "out/b.bmp", "out/m000.bmp", "out/m001.bmp",
                   "out/m002.bmp"]
        for label, script in [
                ("shell", '"$0" -c *.tim out'),
                ("find", 'find . -name "[!.]*.tim" -exec "$0" --target-directory=out -c {} +'),
                ("xargs", 'printf "%s\\n" *.tim | xargs "$0" --target-directory out -c')]:
            with self.subTest(label):
                folder = self.fresh("names_" + label)
                os.rmdir(os.path.join(folder, "sub.tim"))  # a folder is no name to read
                result = subprocess.run(["sh", "-c", script, GRELVO], cwd=folder,
                                        env=run_env(), capture_output=True, timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(bmp_paths(folder), written)

    def test_unknown_machine(self):
        """An unknown GRELVO_MACHINE ends the program before it starts,
        with the machines it knows."""
        result = run(["-c", "a.tim"], self.template, env={"GRELVO_MACHINE": "bogus"})
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(result.stderr.decode(), err(
            "GRELVO_MACHINE=bogus is not a machine grelvo models: none, pc9821, pc9821-ga, "
            "pc9801, pc9801-ga"))

    def test_locale_choice(self):
        """Shift-JIS when the first of LC_ALL, LC_CTYPE, LANG that is set
        names a Shift-JIS codeset."""
        table = [
            ({"LANG": "ja_JP.SJIS"}, "cp932"),
            ({"LANG": "ja_JP.CP932"}, "cp932"),
            ({"LANG": "ja_JP.Shift_JIS"}, "cp932"),
            ({"LANG": "C.UTF-8", "LC_CTYPE": "ja_JP.SJIS"}, "cp932"),
            ({"LANG": "ja_JP.SJIS", "LC_ALL": "C.UTF-8"}, "utf-8"),
            ({"LANG": "ja_JP.UTF-8"}, "utf-8"),
            ({"LANG": "ja_JP.eucJP"}, "utf-8"),
        ]
        for env, encoding in table:
            with self.subTest(env=env):
                result = run([], self.dir, env=env)
                self.assertEqual(result.stdout, console([USAGE]).encode(encoding))

    def test_output_file_cannot_be_written(self):
        """A write that fails ends the run with its message and status 1,
        and the unfinished file does not stay."""
        folder = self.fresh("write_fails")
        make_tim(os.path.join(folder, "big.tim"), "--flags", 9, "--width", 64,
                 "--height", 64)

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (2048, 2048))

        for encoding, env in ENCODINGS:
            with self.subTest(encoding=encoding):
                result = run(["big.tim"], folder, env=env, preexec_fn=small_files)
                self.assertEqual(result.stdout,
                                 console([line("big.tim", CANNOT_WRITE)], "").encode(encoding))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(bmp_paths(folder), [])
                self.assertEqual(result.stderr.decode(), err(
                    "./big.bmp: File too large (the unfinished file is removed)"))


if __name__ == "__main__":
    main()
