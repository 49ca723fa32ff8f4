"""The EMS side of the DOS build on DOSBox's EMS driver, with EMSTOOL.COM
(tests/dos/ems_tool.cpp): a single file opened with "rb-" is copied into
an EMS handle named EF_TMP that takes the file's size in 16 KiB pages, and
is read from there (the file is emptied on disk before it is read back);
the handle is gone after the close; a handle named EF_TMP left behind
before a run is freed by GRELVO.COM at its start. Without EMS every open
is plain."""

import os
import shutil

from dosbox_e2e import (Batch, DosSessions, read_log, read_status,
                        sessions_with_and_without_ems)
from grelvo_e2e import CORPUS_TIM, main, needs_corpus

PROGRAMS = ("GRELVO.COM", "EMSTOOL.COM")
# name on DOS, bytes: a corpus file and the two sides of a page's end.
TIM_PATH = os.path.join(CORPUS_TIM, "nlh_t8.tim")
TIM_BYTES = b""
if os.path.exists(TIM_PATH):  # else the tests are skipped (needs_corpus)
    with open(TIM_PATH, "rb") as _f:
        TIM_BYTES = _f.read()
FILES = [("NLH_T8.TIM", TIM_BYTES),
         ("P16384.BIN", bytes(range(256)) * 64),
         ("P16385.BIN", bytes(range(256)) * 64 + b"\x5a")]


def tool_values(folder, log):
    """The "key value" lines of an EMSTOOL run."""
    data = read_log(folder, log)
    if data is None:
        return None
    values = {}
    for line in data.decode("ascii").splitlines():
        key, _, value = line.partition(" ")
        values[key] = value
    return values


def pages(size):
    return (size + 16383) // 16384


def prepare_ems_runs(folder, ems):
    for name, data in FILES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        shutil.copy(os.path.join(folder, name),
                    os.path.join(folder, os.path.splitext(name)[0] + ".TI2"))
    batch = Batch()
    batch.run("EMSTOOL.COM FIND", "FIND0.LOG")
    batch.run("EMSTOOL.COM LEAVE", "LEAVE.LOG")
    batch.run("EMSTOOL.COM FIND", "FIND1.LOG")
    batch.run("GRELVO.COM -c NLH_T8.TIM", "GRELVO.LOG")
    batch.run("EMSTOOL.COM FIND", "FIND2.LOG")
    for i, (name, _) in enumerate(FILES):
        # Each cache run empties its file: give it a copy.
        copy = os.path.splitext(name)[0] + ".TI2"
        batch.run("EMSTOOL.COM CACHE " + copy, "CACHE%d.LOG" % i)
        batch.run("COPY COPY.BIN COPY%d.BIN" % i, "COPIED%d.LOG" % i)
    return batch


@needs_corpus
class EmsOnDos(DosSessions):
    PREFIX = "grelvo-dos-ems-"

    @classmethod
    def run_sessions(cls):
        cls.folders = sessions_with_and_without_ems(cls.root, prepare_ems_runs, PROGRAMS)

    def test_leftover_handle_is_freed_at_start(self):
        folder = self.folders[True]
        self.assertEqual(tool_values(folder, "FIND0.LOG"), {"found": "0"})
        left = tool_values(folder, "LEAVE.LOG")["left"].split()
        self.assertNotEqual(left[0], "0", "no page was allocated")
        self.assertEqual(left[1], "0", "the handle could not be named")
        self.assertEqual(tool_values(folder, "FIND1.LOG"), {"found": left[0]})
        self.assertEqual(read_status(folder, "GRELVO.LOG"), 0)
        self.assertEqual(tool_values(folder, "FIND2.LOG"), {"found": "0"})
        with open(os.path.join(folder, "NLH_T8.BMP"), "rb") as f:
            self.assertTrue(f.read().startswith(b"BM"))

    def test_single_file_is_read_from_its_ems_copy(self):
        folder = self.folders[True]
        for i, (name, data) in enumerate(FILES):
            with self.subTest(name):
                values = tool_values(folder, "CACHE%d.LOG" % i)
                self.assertEqual(values["state"], "1")
                self.assertEqual(values["handle"], "yes")
                self.assertEqual(values["named"], "yes")
                self.assertEqual(values["pages"], str(pages(len(data))))
                # The disk copy is empty by now: these bytes came from EMS.
                self.assertEqual(values["copied"], str(len(data)))
                with open(os.path.join(folder, "COPY%d.BIN" % i), "rb") as f:
                    self.assertEqual(f.read(), data)
                self.assertEqual(os.path.getsize(
                    os.path.join(folder, os.path.splitext(name)[0] + ".TI2")), 0)
                self.assertEqual(values["seek_end"], "0 -4")
                self.assertEqual(values["seek_negative"], "-1 -4")
                self.assertEqual(values["items"], "2 -2")
                self.assertEqual(values["beyond"], "0 0")
                self.assertEqual(values["after_close"], "0")
                self.assertEqual(values["pages_back"], "yes")

    def test_without_ems_every_open_is_plain(self):
        folder = self.folders[False]
        self.assertEqual(tool_values(folder, "FIND1.LOG"), {"found": "0"})
        self.assertEqual(read_status(folder, "GRELVO.LOG"), 0)
        for i, (name, _) in enumerate(FILES):
            with self.subTest(name):
                values = tool_values(folder, "CACHE%d.LOG" % i)
                self.assertEqual(values["state"], "-1")
                self.assertEqual(values["handle"], "no")
                # A plain stream reads the emptied file from the disk.
                self.assertEqual(values["copied"], "0")


if __name__ == "__main__":
    main()
