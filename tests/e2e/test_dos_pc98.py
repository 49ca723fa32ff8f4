"""GRELVO.COM on an emulated PC-9821 (DOSBox-X, machine=pc98) against the
Linux model of the same runs on the same files: at every prompt the
emulator's window equals, pixel for pixel, the model's GRELVO_SCREEN_DUMP
picture; the BMP files saved with S and the console text (with DOS line
ends) are the Linux build's byte for byte.

Four sessions: EMS on and EMS off, each with 4-bit, 8-bit and 16-bit
images, images with several colour tables, one wider and taller than the
screen, S, s, other keys, and (EMS on) face.pac with -b and ESC, and -k;
a 286, where the program stops with its message; and a machine started at
31 kHz. After every run the display-mode word, the frequency and the
BIOS's display bytes are those found before it (PC98MODE.COM), and the
window shows the text screen as it was before any run.

The EMS copy: while the first table of a 2-table image waits, the test
overwrites the image's pixels on disk with zeros. The second table still
shows the image (the recolour reads no pixels); S then saves the right
pixels from the EMS copy, and, without EMS, the zeros from the disk."""

import os
import shutil
import subprocess
import tempfile
import unittest

from dosbox_e2e import bmp_files, lf_lines, read_log, read_status
from grelvo_e2e import CORPUS_PACKS, CORPUS_TIM, GRELVO, main, make_tim, run_env
from pc98_emulator import KEY_BYTES, Picture, Script, Session, read_values, require_emulator
from screen_support import check_picture, dump_names, picture_of
from xvfb_support import deadline_loop

SJIS = {"LANG": "ja_JP.SJIS"}
CORPUS_FILES = ["nlh_t4.tim", "psn_axol.tim", "nlh_bg.tim", "nlh_bous.tim", "nlh_t16.tim"]
# Name on DOS, make_tim options.
MADE_FILES = [
    ("CLUT4.TIM", ("--flags", 8, "--width", 25, "--height", 60, "--cluts", 2, "--seed", 44)),
    ("CLUT8.TIM", ("--flags", 9, "--width", 60, "--height", 90, "--cluts", 3, "--seed", 43)),
    ("WIDE.TIM", ("--flags", 9, "--width", 350, "--height", 500, "--seed", 42)),
    (os.path.join("Z", "BIG.TIM"),
     ("--flags", 9, "--width", 200, "--height", 300, "--cluts", 2, "--seed", 41)),
]

# name, arguments (Linux form; DOS has backslashes), the key at each prompt.
SHOW = ("SHOW", ["*.TIM", "OUT1"],
        ["s", "x", "S", "space", "Return", "s", "x", "s", "S", "x", "s"])
PACK = ("PACK", ["-b", "P1/FACE.PAC", "OUT2"], ["x", "s", "Return", "Escape"])
NOWAIT = ("NOWAIT", ["-k", "NLH_T*.TIM", "OUT3"], [])
RECOLOUR = ("RECOLOUR", ["Z/BIG.TIM", "OUT4"], ["x", "s"])
ONE = ("ONE", ["NLH_T4.TIM", "OUT1"], ["Escape"])
OLD = ("OLD", ["-c", "NLH_T4.TIM", "OUT1"], [])
LINUX_RUNS = [SHOW, PACK, NOWAIT, RECOLOUR, ONE]
NOT_386 = b"grelvo needs an 80386 or later processor.\r\n"


def make_tree(source, folder):
    shutil.copytree(source, folder)
    for out in ("OUT1", "OUT2", "OUT3", "OUT4"):
        os.makedirs(os.path.join(folder, out))


def make_source(folder):
    """The files of every run, under their DOS names."""
    os.makedirs(os.path.join(folder, "Z"))
    os.makedirs(os.path.join(folder, "P1"))
    for name in CORPUS_FILES:
        shutil.copy(os.path.join(CORPUS_TIM, name), os.path.join(folder, name.upper()))
    shutil.copy(os.path.join(CORPUS_PACKS, "pack1.pac"), os.path.join(folder, "P1", "FACE.PAC"))
    for name, options in MADE_FILES:
        make_tim(os.path.join(folder, name), *options)


def pixels_at(data):
    """Where the pixel rows of an indexed TIM image begin: past the
    8-byte file header and the colour-table block, 12 bytes into the pixel
    block."""
    return 8 + int.from_bytes(data[8:12], "little") + 12


def zero_pixels(folder):
    """Overwrites the pixel rows of Z\\BIG.TIM with zeros, in place."""
    with open(os.path.join(folder, "Z", "BIG.TIM"), "r+b") as f:
        data = f.read()
        f.seek(pixels_at(data))
        f.write(bytes(len(data) - pixels_at(data)))


def dos_args(args):
    return " ".join(a.replace("/", "\\") for a in args)


def linux_run(folder, plan):
    """The Linux model's run, no window, its keys typed as on the emulator:
    each one once its prompt waits (its dump is there). Gives its result
    and the picture at each prompt."""
    name, args, keys = plan
    dumps = os.path.join(folder, "dumps-" + name)
    os.mkdir(dumps)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        program = subprocess.Popen(
            [GRELVO] + args, cwd=folder, stdin=subprocess.PIPE, stdout=out, stderr=err,
            env=run_env(dict(SJIS, GRELVO_MACHINE="pc9821", GRELVO_SCREEN_DUMP=dumps)))
        try:
            for i, key in enumerate(keys):
                dump = os.path.join(dumps, "screen-%03d.bmp" % i)
                for _ in deadline_loop("the Linux run's prompt %d (%s)" % (i, name)):
                    if os.path.exists(dump) or program.poll() is not None:
                        break
                if program.poll() is not None:
                    break  # fewer prompts than keys: the test sees it in the dumps
                program.stdin.write(KEY_BYTES[key])
                program.stdin.flush()
            program.stdin.close()
            program.wait(timeout=120)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        out.seek(0)
        err.seek(0)
        result = subprocess.CompletedProcess(args, program.returncode, out.read(), err.read())
    pictures = [Picture(*picture_of(os.path.join(dumps, n))) for n in dump_names(dumps)]
    return result, pictures


def grelvo(script, plan, actions=None):
    name, args, keys = plan
    script.grelvo(name, dos_args(args), keys, actions)


def script_with_ems():
    s = Script()
    s.gate()
    for plan in (SHOW, PACK, NOWAIT):
        grelvo(s, plan)
        s.gate()
    grelvo(s, RECOLOUR, {0: zero_pixels})
    s.gate()
    return s


def script_without_ems():
    s = Script()
    s.gate()
    grelvo(s, SHOW)
    s.gate()
    grelvo(s, RECOLOUR, {0: zero_pixels})
    s.gate()
    return s


def script_one(plan, mode_log=True):
    s = Script()
    s.gate(mode_log)
    grelvo(s, plan)
    s.gate(mode_log)
    return s


def text_on_top(number, picture, reference):
    """A 480-line window whose first 400 lines are the text screen."""
    rows = 640 * 400 * 3
    return (picture.size == (640, 480) and
            any(picture.rgb[:rows] == r.rgb for r in reference if r.size == (640, 400)))


def describe(session, gate):
    """What the window showed at a gate, against the text screen before
    the first run."""
    picture = session.gates.get(gate)
    if picture is None:
        return "no picture at gate %d" % gate
    text = "the window at gate %d is %dx%d" % ((gate,) + picture.size)
    for reference in session.reference:
        if reference.size == picture.size:
            differ = sum(1 for i in range(0, len(picture.rgb), 3)
                         if picture.rgb[i:i + 3] != reference.rgb[i:i + 3])
            text += "; %d pixels differ from the text screen before" % differ
            break
    return text


class Pc98Emulator(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        require_emulator()
        cls.root = tempfile.mkdtemp(prefix="grelvo-pc98-")
        source = os.path.join(cls.root, "source")
        make_source(source)
        cls.linux_folder = os.path.join(cls.root, "linux")
        make_tree(source, cls.linux_folder)
        cls.linux = {plan[0]: linux_run(cls.linux_folder, plan) for plan in LINUX_RUNS}
        expected = {name: pictures for name, (_, pictures) in cls.linux.items()}
        sessions = [
            ("ems-on", script_with_ems(), dict(ems=True), None),
            ("ems-off", script_without_ems(), dict(ems=False), None),
            ("286", script_one(OLD, mode_log=False), dict(cputype="286"), None),
            ("31khz", script_one(ONE), dict(pc98_settings=["pc-98 video mode=31khz"]),
             text_on_top),
        ]
        cls.sessions = {}
        for label, script, options, gate_matches in sessions:
            folder = os.path.join(cls.root, label)
            make_tree(source, folder)
            session = Session(folder, script, **options)
            session.run(expected, gate_matches)
            cls.sessions[label] = session

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def each_run(self, labels, names):
        for label in labels:
            for name in names:
                with self.subTest(session=label, run=name):
                    yield self.sessions[label], name

    # -------------------------------------------------------------- tests

    def test_linux_reference_runs(self):
        """One dump for each key, each unlike the one before it, so that
        the driver can tell the prompts apart."""
        for name, _, keys in LINUX_RUNS:
            with self.subTest(run=name):
                result, pictures = self.linux[name]
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(len(pictures), len(keys))
                for i in range(1, len(pictures)):
                    self.assertNotEqual(pictures[i], pictures[i - 1], "dumps %d and %d" % (i - 1, i))

    def test_sessions_were_driven_to_their_end(self):
        for label, session in self.sessions.items():
            with self.subTest(session=label):
                self.assertEqual(session.problems, [])
                self.assertEqual(session.process.returncode, 0)

    def test_window_matches_the_linux_model_at_every_prompt(self):
        runs = {"ems-on": ["SHOW", "PACK", "RECOLOUR"], "ems-off": ["SHOW", "RECOLOUR"],
                "31khz": ["ONE"]}
        for label, names in runs.items():
            for session, name in self.each_run([label], names):
                expected = self.linux[name][1]
                seen = session.prompts.get(name, [])
                self.assertEqual(len(seen), len(expected))
                for i, (actual, want) in enumerate(zip(seen, expected)):
                    self.assertIsNotNone(actual, "no picture at prompt %d" % i)
                    self.assertEqual(actual.size, (640, 480), "prompt %d" % i)
                    check_picture(self, actual.rgb, want.rgb, "%s prompt %d" % (name, i))

    def test_saved_files_match_the_linux_build(self):
        for label, out in (("ems-on", "OUT1"), ("ems-on", "OUT2"), ("ems-off", "OUT1")):
            with self.subTest(session=label, folder=out):
                expected = bmp_files(os.path.join(self.linux_folder, out))
                self.assertTrue(expected)
                got = bmp_files(os.path.join(self.sessions[label].folder, out))
                self.assertEqual(sorted(got), sorted(expected))
                for name in expected:
                    self.assertTrue(got[name] == expected[name], name + " differs")

    def test_console_and_status_match_the_linux_build(self):
        runs = {"ems-on": ["SHOW", "PACK", "NOWAIT", "RECOLOUR"],
                "ems-off": ["SHOW", "RECOLOUR"], "31khz": ["ONE"]}
        for label, names in runs.items():
            for session, name in self.each_run([label], names):
                log = read_log(session.folder, name + ".LOG")
                self.assertIsNotNone(log, "the run left no log")
                self.assertIsNotNone(lf_lines(log), "a line feed without CR: %r" % log)
                self.assertEqual(lf_lines(log), self.linux[name][0].stdout)
                self.assertEqual(read_status(session.folder, name + ".LOG"), 0)

    def test_bell_at_every_waiting_prompt_but_with_b(self):
        folder = self.sessions["ems-on"].folder
        self.assertEqual(read_log(folder, "SHOW.LOG").count(b"\a"), len(SHOW[2]))
        self.assertNotIn(b"\a", read_log(folder, "PACK.LOG"))
        self.assertNotIn(b"\a", read_log(folder, "NOWAIT.LOG"))
        self.assertEqual(bmp_files(os.path.join(folder, "OUT3")), {})

    def test_screen_and_display_mode_after_every_run(self):
        """The text screen of 640x400 as before the first run, and every
        display value PC98MODE reads as it was found: a 24 kHz machine
        stays at 24 kHz."""
        for label in ("ems-on", "ems-off"):
            with self.subTest(session=label):
                session = self.sessions[label]
                self.assertTrue(session.reference)
                for picture in session.reference:
                    self.assertEqual(picture.size, (640, 400))
                for number in range(1, session.script.gates):
                    self.assertIn(session.gates.get(number), session.reference,
                                  "after run %d: %s" % (number, describe(session, number)))
                before = read_values(session.folder, "MODE0.LOG")
                self.assertEqual(before["machine"], "36")  # PC-98, display-mode services
                self.assertEqual(before["hsync"], "0")
                self.assertEqual(int(before["mode"], 16) & 0x0C, 0x08)  # 24 kHz
                self.assertEqual(before["ems"], "1" if session.ems else "0")
                for number in range(1, session.script.gates):
                    self.assertEqual(read_values(session.folder, "MODE%d.LOG" % number),
                                     before, "after run %d" % number)

    def test_the_ems_copy_serves_the_save(self):
        expected = bmp_files(os.path.join(self.linux_folder, "OUT4"))
        self.assertEqual(sorted(expected), ["BIG001.BMP"])
        reference = expected["BIG001.BMP"]
        for label in ("ems-on", "ems-off"):
            with self.subTest(session=label):
                session = self.sessions[label]
                with open(os.path.join(session.folder, "Z", "BIG.TIM"), "rb") as f:
                    data = f.read()
                self.assertEqual(data[pixels_at(data):], bytes(len(data) - pixels_at(data)),
                                 "the pixels on disk were not overwritten")
                got = bmp_files(os.path.join(session.folder, "OUT4"))
                self.assertEqual(sorted(got), ["BIG001.BMP"])
                saved = got["BIG001.BMP"]
                if session.ems:
                    self.assertTrue(saved == reference, "not saved from the EMS copy")
                else:
                    # Header and second table as in the reference; the
                    # pixels are what the disk holds now.
                    self.assertEqual(saved[:1078], reference[:1078])
                    self.assertNotEqual(saved[1078:], reference[1078:])
                    self.assertGreater(saved[1078:].count(0), len(saved[1078:]) * 9 // 10)

    def test_a_286_gets_the_message_and_errorlevel_1(self):
        """The start-up code stops before its first 32-bit instruction and
        leaves the screen as it was. (DOSBox-X does not start a PC-98 with
        an 8086.)"""
        session = self.sessions["286"]
        self.assertEqual(read_log(session.folder, "OLD.LOG"), NOT_386)
        self.assertEqual(read_status(session.folder, "OLD.LOG"), 1)
        self.assertEqual(bmp_files(os.path.join(session.folder, "OUT1")), {})
        self.assertIn(session.gates.get(1), session.reference, describe(session, 1))

    def test_a_31khz_machine_keeps_its_mode_word_but_the_emulator_its_480_lines(self):
        """The word found at start (31 kHz) is put back and the BIOS says
        so; DOSBox-X reprograms the 400-line timing only when the frequency
        changes, so its window stays 640x480 with the text screen in its
        first 400 lines. A real PC-9821 shows 640x400 at 31 kHz there."""
        session = self.sessions["31khz"]
        before = read_values(session.folder, "MODE0.LOG")
        self.assertEqual(before["hsync"], "1")
        self.assertEqual(int(before["mode"], 16) & 0x0C, 0x0C)
        self.assertEqual(read_values(session.folder, "MODE1.LOG"), before)
        self.assertTrue(all(p.size == (640, 400) for p in session.reference))
        after = session.gates.get(1)
        self.assertTrue(after and text_on_top(1, after, session.reference),
                        describe(session, 1))


if __name__ == "__main__":
    main()
