"""GRELVO.COM in DOSBox converts the shared corpus and its packs into the
very BMP files the Linux build writes, prints the same Shift-JIS console
text (with DOS line ends), and ends with status 0: once with EMS (the
single files are read from their EMS copies) and once without. DOSBox is
an IBM-compatible machine, so the pack runs, made without -c, are
converter runs by the machine test alone."""

import os
import shutil

from dosbox_e2e import (Batch, DosSessions, bmp_files, lf_lines, read_log, read_status,
                        sessions_with_and_without_ems)
from grelvo_e2e import CORPUS_PACKS, CORPUS_TIM, main, needs_corpus, run

PACKS = ["pack1.pac", "pack2.pac", "pack3.pac"]
SJIS = {"LANG": "ja_JP.SJIS"}


def make_tree(folder):
    """The corpus under the upper-case 8.3 names DOS shows, an output
    folder, and each pack as FACE.PAC in a folder of its own."""
    os.makedirs(os.path.join(folder, "OUT"))
    for name in os.listdir(CORPUS_TIM):
        shutil.copy(os.path.join(CORPUS_TIM, name), os.path.join(folder, name.upper()))
    for i, pack in enumerate(PACKS, 1):
        os.makedirs(os.path.join(folder, "P%d" % i))
        shutil.copy(os.path.join(CORPUS_PACKS, pack),
                    os.path.join(folder, "P%d" % i, "FACE.PAC"))


# name of the run, DOS arguments, Linux arguments, output folder.
RUNS = [("CORPUS", "-c *.TIM OUT", ["-c", "*.TIM", "OUT"], "OUT")] + [
    ("PACK%d" % i, "P%d\\FACE.PAC P%d" % (i, i), ["P%d/FACE.PAC" % i, "P%d" % i],
     "P%d" % i) for i in range(1, len(PACKS) + 1)]


def prepare_corpus_runs(folder, ems):
    make_tree(folder)
    batch = Batch()
    for name, args, _, _ in RUNS:
        batch.run("GRELVO.COM " + args, name + ".LOG")
    return batch


@needs_corpus
class CorpusOnDos(DosSessions):
    PREFIX = "grelvo-dos-convert-"

    @classmethod
    def run_sessions(cls):
        cls.linux = os.path.join(cls.root, "linux")
        make_tree(cls.linux)
        cls.linux_runs = {}
        for name, _, args, _ in RUNS:
            cls.linux_runs[name] = run(args, cls.linux, env=SJIS)
        cls.dos = sessions_with_and_without_ems(cls.root, prepare_corpus_runs)

    def each_run(self):
        for ems, folder in self.dos.items():
            for name, _, _, out in RUNS:
                with self.subTest(ems=ems, run=name):
                    yield folder, name, out

    def test_linux_runs_succeed(self):
        """The reference: every Linux run ends with 0 and writes images."""
        for name, _, _, out in RUNS:
            self.assertEqual(self.linux_runs[name].returncode, 0, name)
            self.assertTrue(bmp_files(os.path.join(self.linux, out)), name)

    def test_bmp_files_match_the_linux_build(self):
        for folder, _, out in self.each_run():
            expected = bmp_files(os.path.join(self.linux, out))
            got = bmp_files(os.path.join(folder, out))
            self.assertEqual(sorted(got), sorted(expected))
            for name in expected:
                self.assertEqual(got[name], expected[name], name)

    def test_console_matches_the_linux_build(self):
        for folder, name, _ in self.each_run():
            log = read_log(folder, name + ".LOG")
            self.assertIsNotNone(log, "the run left no log")
            self.assertIsNotNone(lf_lines(log), "a line feed without CR: %r" % log)
            self.assertEqual(lf_lines(log), self.linux_runs[name].stdout)

    def test_exit_status_zero(self):
        for folder, name, _ in self.each_run():
            self.assertEqual(read_status(folder, name + ".LOG"), 0)


if __name__ == "__main__":
    main()
