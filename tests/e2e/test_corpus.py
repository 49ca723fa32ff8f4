"""The real TIM files of the shared corpus, converted in one run, and the
corpus packs, each converted as face.pac; every BMP compared with the
reference reading of its input."""

import csv
import os
import shutil
import subprocess
import unittest

from PIL import Image

from grelvo_e2e import (CORPUS_PACKS, CORPUS_TIM, TempFolder, check_outputs, check_readers_open,
                        console, main, needs_corpus, pack_outputs, read_bytes, read_tim, run,
                        scan_pack, single_file_outputs)


CONVERT = "/usr/bin/convert"


def manifest():
    with open(os.path.join(CORPUS_TIM, "..", "MANIFEST.tsv"), newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def packs_table():
    with open(os.path.join(CORPUS_PACKS, "PACKS.tsv"), newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


@needs_corpus
class ReferenceReader(unittest.TestCase):
    """The reference reader agrees with the corpus's own description of its
    files, so the comparisons below rest on a correct reading."""

    def test_manifest_fields(self):
        for row in manifest():
            with self.subTest(row["file"]):
                data = read_bytes(os.path.join(CORPUS_TIM, row["file"]))
                self.assertEqual(len(data), int(row["bytes"]))
                tim = read_tim(data)
                flags = int(row["flags"])
                # Bits 0-2 the pixel mode, bit 3 the colour-table flag.
                if not (flags & 7 == 2 or (flags & 7 in (0, 1) and flags & 8)):
                    self.assertIsNone(tim)
                    self.assertEqual(flags & 7, 3)  # read by the search alone
                    tim = read_tim(data, every_depth=True)
                self.assertEqual(tim.flags, int(row["flags"]))
                self.assertEqual(tim.tables, int(row["n_cluts"]) if flags & 8 else 0)
                out = tim.outputs[0]
                self.assertEqual((out.width, out.height),
                                 (int(row["width_px"]), int(row["height"])))
                self.assertEqual(tim.end, len(data))

    def test_packs_table(self):
        for pack in ("pack1.pac", "pack2.pac", "pack3.pac"):
            with self.subTest(pack):
                data = read_bytes(os.path.join(CORPUS_PACKS, pack))
                found = [(off, num) for off, num, _ in scan_pack(data)]
                listed = [(int(r["offset"]), int(r["first_output_number"]))
                          for r in packs_table()
                          if r["pack"] == pack and r["expected_read"] == "yes"]
                self.assertEqual(found, listed)


@needs_corpus
class CorpusFiles(TempFolder):
    def test_all_corpus_files_in_one_run(self):
        """Every corpus file through the pattern; refused files (24-bit)
        leave only their name on the console, and the one whose reserved
        flag bits are set is read. With the EMS copy and without it."""
        names = sorted(r["file"] for r in manifest())
        expected = {}
        for name in names:
            tim = read_tim(read_bytes(os.path.join(CORPUS_TIM, name)))
            if tim:
                expected.update(single_file_outputs(name[:-4], tim))
        self.assertEqual(len(names) - len(expected), 2)  # the two 24-bit files
        for ems in ("", "off"):
            with self.subTest(GRELVO_EMS=ems):
                out = self.path("out" + ems)
                os.mkdir(out)
                result = run(["-c", os.path.join(CORPUS_TIM, "*.tim"), out],
                             self.dir, env={"GRELVO_EMS": ems})
                self.assertEqual(result.stdout.decode(),
                                 console(n + "\n" for n in names))
                self.assertEqual(result.returncode, 0)
                check_outputs(self, out, expected)

    def test_pixels_agree_with_imagemagick(self):
        """Every corpus file grelvo converts, against ImageMagick's own TIM
        reader: the same size and, per channel, the same colour up to its
        rounding of 5-bit channels (at most 1 apart)."""
        out = self.path("out")
        os.mkdir(out)
        result = run(["-c", os.path.join(CORPUS_TIM, "*.tim"), out], self.dir)
        self.assertEqual(result.returncode, 0)
        compared = 0
        for name in sorted(os.listdir(out)):
            with self.subTest(name):
                png = self.path(name[:-4] + "-magick.png")
                subprocess.run([CONVERT, "tim:" + os.path.join(CORPUS_TIM, name[:-4] + ".tim"),
                                png], check=True)
                with Image.open(png) as theirs, Image.open(os.path.join(out, name)) as ours:
                    self.assertEqual(theirs.size, ours.size)
                    pairs = zip(theirs.convert("RGB").tobytes(), ours.convert("RGB").tobytes())
                    self.assertLessEqual(max(abs(a - b) for a, b in pairs), 1)
                compared += 1
        self.assertEqual(compared, len(manifest()) - 2)  # all but the two 24-bit files

    def test_24bit_files_through_the_search(self):
        """The two 24-bit files, which only --scan reads: every pixel the
        reference's and ImageMagick's TIM reader's (24 bits need no
        rounding), the BMP files open in ImageMagick and netpbm, and the
        PNG files hold the same RGB pixels."""
        names = [r["file"] for r in manifest() if int(r["flags"]) & 7 == 3]
        self.assertEqual(names, ["nlh_bace.tim", "psn_rgb.tim"])
        out = self.path("out")
        os.mkdir(out)
        paths = [os.path.join(CORPUS_TIM, n) for n in names]
        result = run(["--scan", "-c"] + paths + [out], self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        run(["--scan", "--png", "--alpha=stp", "-c"] + paths + [out], self.dir)
        check_outputs(self, out, {n[:-4] + "_00000000.bmp":
                                  read_tim(read_bytes(p), every_depth=True).outputs[0]
                                  for n, p in zip(names, paths)})
        check_readers_open(self, out)
        for name, path in zip(names, paths):
            with self.subTest(name):
                magick = self.path(name[:-4] + "-magick.png")
                subprocess.run([CONVERT, "tim:" + path, magick], check=True)
                ours = os.path.join(out, name[:-4] + "_00000000")
                with Image.open(magick) as theirs, Image.open(ours + ".bmp") as bmp, \
                     Image.open(ours + ".png") as png:
                    self.assertEqual((png.mode, png.size), ("RGB", bmp.size))
                    self.assertTrue(theirs.convert("RGB").tobytes() == bmp.tobytes() ==
                                    png.tobytes())

    def test_corpus_packs_as_face_pac(self):
        """Each pack copied in as face.pac; its images are numbered through
        the pack as PACKS.tsv gives, and pack3 stops at its 24-bit image."""
        for pack in ("pack1.pac", "pack2.pac", "pack3.pac"):
            with self.subTest(pack):
                folder = self.path(pack[:-4])
                os.mkdir(folder)
                shutil.copy(os.path.join(CORPUS_PACKS, pack),
                            os.path.join(folder, "face.pac"))
                result = run(["-c", "face.pac"], folder)
                self.assertEqual(result.stdout.decode(), console(["face.pac\n"]))
                self.assertEqual(result.returncode, 0)
                expected = pack_outputs("face", read_bytes(os.path.join(folder, "face.pac")))
                listed = ["face%03d.bmp" % int(r["first_output_number"])
                          for r in packs_table()
                          if r["pack"] == pack and r["expected_read"] == "yes"]
                self.assertEqual(sorted(expected), listed)
                check_outputs(self, folder, expected)


if __name__ == "__main__":
    main()
