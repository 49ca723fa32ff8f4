"""Whole runs of GRELVO.COM in DOSBox against the same runs of the Linux
build: the Shift-JIS console text byte for byte (with DOS line ends), the
exit status as ERRORLEVEL, and the BMP files written. The command-line
forms only DOS has (options after '/', drive letters) are compared with
the Linux run that means the same."""

import os
import shutil
import unittest

from dosbox_e2e import (Batch, DosSessions, lf_lines, read_log,
                        read_status, run_session)
from grelvo_e2e import main, make_console_files, run

SJIS = {"LANG": "ja_JP.SJIS"}

# label, DOS arguments, Linux arguments (None: the same), exit status.
CASES = [
    ("no argument", "", None, 0),
    ("unknown option", "-x A.TIM", None, 1),
    ("slash question mark", "/? A.TIM", "-? A.TIM", 1),
    ("option without file name", "-c", None, 1),
    ("slash option", "/C A.TIM", "-C A.TIM", 0),
    ("only the second character counts", "-kc M.TIM", None, 0),
    ("pattern matching nothing", "NOTHING*.TIM", None, 0),
    ("no extension", "README", None, 0),
    ("twelve characters", "ABCDEFGH.TXT", None, 0),
    ("short name", "A.TXT", None, 0),
    ("pack not named face", "DATA.PAC", None, 0),
    ("refused image", "BAD.TIM", None, 0),
    ("FACE.TIM is a single file", "FACE.TIM", None, 0),
    ("the pack", "FACE.PAC OUT", None, 0),
    ("trailing backslash", "A.TIM OUT\\", "A.TIM OUT/", 0),
    ("output folder missing", "A.TIM NOSUCH", None, 1),
    ("three characters and a colon", "A.TIM AB:", None, 1),
    ("a drive alone", "M.TIM C:", "M.TIM", 0),
    ("a drive's root", "B.TIM C:\\", "B.TIM .", 0),
    ("output folder is a file", "A.TIM AFILE", None, 1),
]


def make_fixture(folder):
    os.makedirs(os.path.join(folder, "OUT"))
    make_console_files(folder, str.upper)


def bmp_files(folder):
    """Every BMP file under folder, by upper-case relative path."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            if name.lower().endswith(".bmp"):
                path = os.path.join(base, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, folder).upper()] = f.read()
    return files


class ConsoleOnDos(DosSessions):
    PREFIX = "grelvo-dos-console-"

    @classmethod
    def run_sessions(cls):
        cls.linux = os.path.join(cls.root, "linux")
        cls.dos = os.path.join(cls.root, "dos")
        make_fixture(cls.linux)
        shutil.copytree(cls.linux, cls.dos)
        cls.linux_runs = []
        batch = Batch()
        for i, (_, dos_args, linux_args, _) in enumerate(CASES):
            args = dos_args if linux_args is None else linux_args
            cls.linux_runs.append(run(args.split(), cls.linux, env=SJIS))
            batch.run(("GRELVO.COM " + dos_args).strip(), "C%02d.LOG" % i)
        run_session(cls.dos, batch)

    def test_console_and_status_match_the_linux_build(self):
        for i, (label, _, _, status) in enumerate(CASES):
            with self.subTest(label):
                linux = self.linux_runs[i]
                self.assertEqual(linux.returncode, status, "the Linux reference")
                log = read_log(self.dos, "C%02d.LOG" % i)
                self.assertIsNotNone(log, "the run left no log")
                self.assertEqual(lf_lines(log), linux.stdout)
                self.assertEqual(read_status(self.dos, "C%02d.LOG" % i), status)

    def test_bmp_files_match_the_linux_build(self):
        expected = bmp_files(self.linux)
        got = bmp_files(self.dos)
        self.assertEqual(sorted(got), sorted(expected))
        for name in expected:
            self.assertEqual(got[name], expected[name], name)
        self.assertIn("OUT\\FACE001.BMP".replace("\\", os.sep), got)


if __name__ == "__main__":
    main()
