"""Files made by make_tim: several colour tables, odd widths, stray flag
bits, odd header fields, refused images and packs laid out on purpose;
every BMP compared with the reference reading of its input. The depths
only the search of any file reads (24-bit, 4-bit and 8-bit without a
colour table) inside junk at any boundary, and alone."""

import os
import random
import subprocess
import unittest

from PIL import Image

from grelvo_e2e import (TempFolder, check_bmp, check_outputs, check_readers_open, console, main,
                        make_pack, make_tim, pack_outputs, read_bytes, read_tim, run,
                        single_file_outputs)

# name, make_tim options, the output files, the width of the first output
# in pixels (None: refused, no output).
SINGLE_FILES = [
    ("three8", "--flags 9 --width 3 --height 4 --cluts 3 --seed 11",
     ["three000.bmp", "three001.bmp", "three002.bmp"], 6),
    ("odd4", "--flags 8 --width 5 --height 3 --cluts 2 --seed 12",
     ["odd4000.bmp", "odd4001.bmp"], 20),
    ("ABCDEFGH", "--flags 8 --width 2 --height 2 --cluts 3 --seed 13",
     ["ABCDE000.bmp", "ABCDE001.bmp", "ABCDE002.bmp"], 8),
    ("w5x8", "--flags 9 --width 5 --height 3 --seed 14", ["w5x8.bmp"], 10),
    ("rgb33", "--flags 2 --width 33 --height 7 --seed 15", ["rgb33.bmp"], 33),
    ("rgb3x3", "--flags 2 --width 3 --height 3 --seed 16", ["rgb3x3.bmp"], 3),
    ("rgb1", "--flags 2 --width 1 --height 1 --seed 17", ["rgb1.bmp"], 1),
    # Bits 4-31 of the flags are reserved: only the mode and table bits count.
    ("high8", "--flags 0x00010008 --width 2 --height 2 --seed 18", ["high8.bmp"], 8),
    # A table count of 0 acts as 1: table 0 is read, the name stays un-numbered.
    ("zero", "--flags 9 --width 2 --height 3 --cluts 1 --cluts-field 0 --seed 19",
     ["zero.bmp"], 4),
    # The entries field is ignored: 4-bit tables are 16 entries apart.
    ("entries", "--flags 8 --width 1 --height 2 --cluts 2 --entries-field 256 --seed 20",
     ["entri000.bmp", "entri001.bmp"], 4),
    # The count says 5 tables, the colour-table block holds 1: only it is
    # read (the rest would be the pixel data), the name numbered all the same.
    ("fewtabs", "--flags 9 --width 2 --height 1 --cluts 1 --cluts-field 5 --seed 30",
     ["fewta000.bmp"], 4),
    # Height 0: a palette image gives the swatch of its table, 256 pixels
    # wide; a 16-bit image has nothing to save.
    ("height0", "--flags 9 --width 2 --height 0 --seed 21", ["height0.bmp"], 256),
    ("height0_4", "--flags 8 --width 2 --height 0 --seed 28", ["height0_4.bmp"], 256),
    ("height0_16", "--flags 2 --width 2 --height 0 --seed 29", [], None),
    ("sheets", "--flags 8 --width 0 --height 0 --cluts 3 --seed 35",
     ["sheet000.bmp", "sheet001.bmp", "sheet002.bmp"], 256),
    # Numbers of 1000 and more keep all their digits.
    ("many", "--flags 8 --width 1 --height 1 --cluts 1001 --seed 22",
     ["many%03d.bmp" % i for i in range(1001)], 4),
    # A name longer than 8 characters keeps all of itself before the number.
    ("character_sheet", "--flags 9 --width 1 --height 1 --cluts 2 --seed 23",
     ["character_sheet000.bmp", "character_sheet001.bmp"], 2),
    # Rows up to the frame buffer's 1024 units are read, wider ones refused.
    ("wide8", "--flags 9 --width 1024 --height 2 --seed 24", ["wide8.bmp"], 2048),
    ("wide16", "--flags 2 --width 1024 --height 2 --seed 25", ["wide16.bmp"], 1024),
    # Files larger than the save's output window (512 KiB), with rows that
    # cross from one window into the next.
    ("big8", "--flags 9 --width 1023 --height 300 --seed 44", ["big8.bmp"], 2046),
    ("big4", "--flags 8 --width 1023 --height 300 --seed 45", ["big4.bmp"], 4092),
    ("big16", "--flags 2 --width 1021 --height 400 --seed 46", ["big16.bmp"], 1021),
    ("over8", "--flags 9 --width 1025 --height 2 --seed 26", [], None),
    ("over16", "--flags 2 --width 1025 --height 2 --seed 27", [], None),
    # Refused: short header, other identifier, other flags.
    ("short", "--flags 9 --truncate 19", [], None),
    ("ident", "--flags 9 --id 0x11", [], None),
    ("ident_hi", "--flags 9 --id 0x10010", [], None),
    ("flags3", "--flags 3 --width 3 --height 2", [], None),
    ("flags0", "--flags 0 --width 2 --height 2", [], None),
    ("flags1", "--flags 1 --width 2 --height 2", [], None),
    ("flags11", "--flags 11 --width 2 --height 2", [], None),
    # A 16-bit image with a colour-table block: the block is passed over.
    ("flags10", "--flags 10 --width 2 --height 2 --seed 36", ["flags10.bmp"], 2),
    ("junk16", "--flags 0x006FF56A --width 3 --height 2 --seed 37", ["junk16.bmp"], 3),
]


class SingleFiles(TempFolder):
    def test_generated_files_in_one_run(self):
        expected = {}
        for name, options, outputs, width in SINGLE_FILES:
            data = make_tim(self.path(name + ".tim"), *options.split())
            tim = read_tim(data)
            want = single_file_outputs(name, tim) if tim else {}
            # The table above says what the reference must make of the file.
            self.assertEqual(sorted(want), sorted(outputs), name)
            if width is not None:
                self.assertEqual(tim.outputs[0].width, width, name)
            else:
                self.assertEqual(want, {}, name)
            expected.update(want)
        # A second TIM image after the first is not read.
        first = make_tim(self.path("x.tim"), "--flags", 9, "--width", 4, "--height", 2)
        second = make_tim(self.path("x.tim"), "--flags", 2, "--width", 3, "--height", 3)
        self.write("two.tim", first + second)
        os.remove(self.path("x.tim"))
        expected["two.bmp"] = read_tim(first).outputs[0]

        out = self.path("out")
        os.mkdir(out)
        result = run(["-c", "*.tim", out], self.dir)
        names = sorted(n for n in os.listdir(self.dir) if n.endswith(".tim"))
        self.assertEqual(result.stdout.decode(), console(n + "\n" for n in names))
        self.assertEqual(result.returncode, 0)
        check_outputs(self, out, expected)

    def test_truncated_pixels_give_full_size_files(self):
        """A file that ends inside its pixels is not detected: the output
        has its full size and its header says so."""
        cases = [("cut8", "--flags 9 --width 2 --height 4 --truncate 1060", "cut8.bmp"),
                 ("cut4", "--flags 8 --width 2 --height 5 --cluts 2 --truncate 100", "cut4000.bmp"),
                 ("cut16", "--flags 2 --width 3 --height 3 --truncate 30", "cut16.bmp")]
        for name, options, bmp in cases:
            with self.subTest(name):
                data = make_tim(self.path(name + ".tim"), *options.split())
                result = run(["-c", name + ".tim"], self.dir)
                self.assertEqual(result.stdout.decode(), console([name + ".tim\n"]))
                check_bmp(self, self.path(bmp), single_file_outputs(name, read_tim(data))[bmp],
                          pixels=False)


# Found by --scan only: name, make_tim options, width in pixels (None: not
# an image the search takes), what a run without --scan says of it alone.
THE_24BIT = "24-bit TIM images are read only by grelvo --scan"
NO_TABLE = ("%s TIM images without a colour table are read only by grelvo --scan (with a "
            "grey ramp for their colours)")
DEPTHS = [
    # 24-bit: 2 x W / 3 pixels, rows of 2 x W bytes; an odd count of
    # pixels leaves a byte over, W = 3k + 2 two bytes.
    ("odd24", "--flags 3 --width 5 --height 3 --seed 61", 3, THE_24BIT),
    ("one24", "--flags 3 --width 2 --height 2 --seed 62", 1, THE_24BIT),
    ("even24", "--flags 3 --width 6 --height 4 --seed 63", 4, THE_24BIT),
    ("over24", "--flags 3 --width 8 --height 2 --seed 64", 5, THE_24BIT),
    ("twobytes24", "--flags 3 --width 4 --height 3 --seed 65", 2, THE_24BIT),
    ("wide24", "--flags 3 --width 1024 --height 3 --seed 66", 682, THE_24BIT),
    # A colour-table block before 24-bit pixels is passed over.
    ("table24", "--flags 11 --width 9 --height 2 --seed 67", 6, THE_24BIT),
    # The grey ramp: 16 or 256 entries, black to white.
    ("grey4", "--flags 0 --width 3 --height 5 --seed 68", 12, NO_TABLE % "4-bit"),
    ("grey8", "--flags 1 --width 5 --height 4 --seed 69", 10, NO_TABLE % "8-bit"),
    # Mixed mode: no one depth to read its pixels at; not taken.
    ("mixed", "--flags 4 --width 4 --height 2 --seed 70", None,
     "mixed-format TIM images are not read (their pixels have no one depth to be read at)"),
]


class EveryDepth(TempFolder):
    """The depths only --scan reads, in a file of junk at 4-byte boundaries
    4 or 0 past a multiple of 8 (and the first at 0), and each alone as a
    .tim file: the files are the reference's, and readers we did not
    write open them."""

    def test_inside_junk_and_alone(self):
        junk = random.Random(7)
        data, placed = bytearray(), {}
        for name, options, width, _ in DEPTHS:
            image = make_tim(self.path(name + ".tim"), *options.split())
            placed[len(data)] = (name, image, width)
            data += image + bytes(-len(image) % 4)
            data += junk.randbytes(4 * junk.randrange(1, 40))
        self.assertTrue({at % 8 for at in placed} == {0, 4})
        self.write("junk.dat", bytes(data))
        expected = {}
        for at, (name, image, width) in placed.items():
            tim = read_tim(bytes(data), at, every_depth=True)
            self.assertEqual(tim.outputs[0].width if tim else None, width, name)
            if tim:
                expected["junk_%08X.bmp" % at] = tim.outputs[0]
        os.makedirs(self.path("junk"))
        result = run(["--scan", "-c", "junk.dat", "junk"], self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        check_outputs(self, self.path("junk"), expected)
        check_readers_open(self, self.path("junk"))
        # ImageMagick's own TIM reader agrees on every 24-bit image (it
        # reads none with a colour-table block before its pixels).
        for at, (name, image, width) in placed.items():
            if image[4] == 3:
                magick = self.path(name + "-magick.png")
                subprocess.run(["/usr/bin/convert", "tim:" + self.path(name + ".tim"), magick],
                               check=True)
                with Image.open(magick) as theirs, \
                     Image.open(self.path("junk", "junk_%08X.bmp" % at)) as ours:
                    self.assertTrue(theirs.convert("RGB").tobytes() == ours.tobytes(), name)
        errors = result.stderr.decode()
        self.assertIn("junk.dat: %d TIM images found\n" % len(expected), errors)
        self.assertEqual(errors.count("without a colour table: shown and saved with a grey "
                                      "ramp"), 2)

        # Alone: --scan gives the same file; a run without it none, and
        # says why.
        os.makedirs(self.path("alone"))
        result = run(["--scan", "-c", "*.tim", "alone"], self.dir)
        self.assertEqual(result.returncode, 0)
        for at, (name, _, width) in placed.items():
            with self.subTest(name):
                alone = self.path("alone", name + "_00000000.bmp")
                self.assertEqual(os.path.exists(alone), width is not None)
                if width is not None:
                    self.assertTrue(read_bytes(alone) ==
                                    read_bytes(self.path("junk", "junk_%08X.bmp" % at)))
        plain = run(["-c", "*.tim"], self.dir)
        self.assertEqual(self.bmp_files(), [])
        self.assertEqual(plain.stdout.decode(),
                         console(sorted(name + ".tim\n" for name, *_ in DEPTHS)))
        for name, _, _, reason in DEPTHS:
            self.assertIn("grelvo: %s.tim: %s\n" % (name, reason), plain.stderr.decode())

    def test_a_24bit_image_without_pixels(self):
        """W = 1: no pixel, as a 16-bit image without pixels: no file."""
        make_tim(self.path("thin.tim"), "--flags", 3, "--width", 1, "--height", 4)
        result = run(["--scan", "-c", "thin.tim"], self.dir)
        self.assertEqual(self.bmp_files(), [])
        self.assertIn("thin.tim: image at offset 0: a 24-bit image without pixels (0x4): "
                      "nothing to save\n", result.stderr.decode())


class Packs(TempFolder):
    def tim(self, name, options):
        return make_tim(self.path(name), *options.split())

    def convert_pack(self, folder, data, expected_names):
        os.mkdir(self.path(folder))
        path = self.write(os.path.join(folder, "face.pac"), data)
        result = run(["-c", "face.pac"], self.path(folder))
        self.assertEqual(result.stdout.decode(), console(["face.pac\n"]))
        self.assertEqual(result.returncode, 0)
        expected = pack_outputs("face", read_bytes(path))
        self.assertEqual(sorted(expected), expected_names)
        check_outputs(self, self.path(folder), expected)

    def test_numbers_run_through_the_pack(self):
        """Three tables take 0-2, the 16-bit image after them 3, a table
        count of 0 one number (4)."""
        self.tim("a.tim", "--flags 9 --width 3 --height 5 --cluts 3 --seed 31")
        self.tim("b.tim", "--flags 2 --width 33 --height 4 --seed 32")
        self.tim("c.tim", "--flags 8 --width 2 --height 3 --cluts 1 --cluts-field 0 --seed 33")
        self.tim("d.tim", "--flags 8 --width 5 --height 2 --cluts 2 --seed 34")
        data = make_pack(self.path("p.pac"), [self.path(n) for n in ("a.tim", "b.tim", "c.tim", "d.tim")])
        self.convert_pack("numbers", data, ["face%03d.bmp" % i for i in range(7)])

    def test_sector_search(self):
        """An image that ends exactly on a boundary is followed at once;
        sectors of other bytes between images are passed over; a pack that
        ends inside a sector, or on a boundary, ends the scan."""
        exact = self.tim("exact.tim", "--flags 2 --width 1019 --height 2 --seed 41")
        self.assertEqual(len(exact), 4096)
        small = self.tim("small.tim", "--flags 8 --width 2 --height 4 --seed 42")
        eight = self.tim("eight.tim", "--flags 9 --width 4 --height 4 --seed 43")
        filler = bytes(range(256)) * 64  # no sector of it starts 10 00 00 00
        cases = [
            ("exact", exact + small + filler[:2048 - len(small)] + eight, 3),
            ("gaps", small + filler[len(small):] + eight + filler[:8192 - len(eight)] + small, 3),
            ("padded", small + filler[:2048 - len(small)], 1),
            ("unpadded", eight + filler[:2048 - len(eight)] + small + b"\xee" * 100, 2),
        ]
        self.assertNotEqual(filler[0:4], b"\x10\0\0\0")
        for folder, data, count in cases:
            with self.subTest(folder):
                self.convert_pack(folder, data, ["face%03d.bmp" % i for i in range(count)])

    def test_refused_image_ends_the_scan(self):
        """A sector between images that begins with the identifier is taken
        for an image; when that image is refused the scan ends there."""
        small = self.tim("s.tim", "--flags 8 --width 2 --height 4 --seed 51")
        bogus = b"\x10\0\0\0\x03\0\0\0" + b"\xaa" * 2040
        data = small + b"\xee" * (2048 - len(small)) + bogus + small
        self.convert_pack("refused", data, ["face000.bmp"])


if __name__ == "__main__":
    main()
