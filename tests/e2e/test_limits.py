"""Where files and names meet the limits of the machine: a pack larger than
4 GiB with images on both sides of the boundary, names that a cut would
split inside a character, input names so long that an output name cannot
add a number to them. Each image is checked against the file the same
image gives when it is converted alone, byte for byte."""

import os
import random
import re
import shutil
import struct
import tempfile
import unittest

from grelvo_e2e import (TempFolder, check_outputs, console, main, make_tim, read_tim, run,
                        single_file_outputs)

GIB4 = 1 << 32


def sparse_folder():
    """A folder on a file system whose holes read fast (tmpfs), where there
    is one: a pack of gigabytes of holes then costs what reading zeros from
    memory costs."""
    return "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None


class PastFourGiB(TempFolder):
    # (offset in the pack, make_tim options): every kind of image, one
    # whose pixel block starts past 4 GiB while the image begins before it.
    IMAGES = [
        (0, "--flags 8 --width 2 --height 2 --seed 1"),
        (GIB4 - 2048, "--flags 9 --width 600 --height 3 --seed 2"),
        (GIB4 + 4096, "--flags 9 --width 3 --height 4 --cluts 3 --seed 3"),
        (GIB4 + 8192, "--flags 8 --width 5 --height 2 --cluts 2 --seed 4"),
        (GIB4 + 12288, "--flags 2 --width 7 --height 3 --seed 5"),
        (GIB4 + 16384, "--flags 10 --width 3 --height 2 --seed 6"),
    ]

    def test_images_on_both_sides_of_4_gib(self):
        folder = tempfile.mkdtemp(prefix="grelvo-e2e-", dir=sparse_folder())
        self.addCleanup(shutil.rmtree, folder, True)
        pack = os.path.join(folder, "face.pac")
        alone = {}
        with open(pack, "wb") as f:
            for number, (offset, options) in enumerate(self.IMAGES):
                data = make_tim(self.path("i%d.tim" % number), *options.split())
                f.seek(offset)
                f.write(data)
                alone[number] = data
        self.assertGreater(os.path.getsize(pack), GIB4)
        os.mkdir(self.path("out"))
        result = run(["-c", pack, self.path("out")], self.dir)
        self.assertEqual(result.stdout.decode(), console(["face.pac\n"]))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        # Each image alone, as a .tim file of its own, numbered as in the pack.
        expected, number = {}, 0
        for i in sorted(alone):
            tim = read_tim(alone[i])
            for out in tim.outputs:
                expected["face%03d.bmp" % number] = out
                number += 1
        check_outputs(self, self.path("out"), expected)
        os.mkdir(self.path("alone"))
        result = run(["-c", "i*.tim", "alone"], self.dir)
        self.assertEqual(result.returncode, 0)
        number = 0
        for i in sorted(alone):
            names = sorted(single_file_outputs("i%d" % i, read_tim(alone[i])))
            for name in names:
                with open(self.path("alone", name), "rb") as a, \
                     open(self.path("out", "face%03d.bmp" % number), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)
                number += 1


class BoundOnWhatOneFileMakes(TempFolder):
    """The files of one input add up to at most 16 times its size, or
    64 MiB where that is more."""

    def test_many_tables_of_a_large_image_stop_at_the_bound(self):
        """65,535 tables of a 4096 x 512 4-bit image (3 MiB, every table
        present): 63 files of 1 MiB instead of 65,535, and standard error
        says why."""
        make_tim(self.path("big.tim"), "--flags", 8, "--width", 1024, "--height", 512,
                 "--cluts", 65535, "--seed", 7)
        self.assertEqual(os.path.getsize(self.path("big.tim")), 3 << 20)
        os.mkdir(self.path("out"))
        result = run(["-c", "big.tim", "out"], self.dir)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(), "grelvo: big.tim: its files would pass 67108864 "
                         "bytes, the most one input makes (16 times its size, at least 64 MiB): "
                         "its further images and colour tables give no file\n")
        size = 118 + 2048 * 512
        names = sorted(os.listdir(self.path("out")))
        self.assertEqual(names, ["big%03d.bmp" % i for i in range((64 << 20) // size)])
        self.assertTrue(all(os.path.getsize(self.path("out", n)) == size for n in names))

    def test_a_24_bit_image_counts_as_its_24_bit_file(self):
        """A search of 63 tables of a 4096 x 512 4-bit image (63 files of
        1 MiB) and a 682 x 512 24-bit image, whose 1,048,630-byte file the
        bound no longer holds: the 24-bit image gives no file, and standard
        error says so at its offset."""
        rng = random.Random(9)

        def block(x, y, w, h):
            data = rng.randbytes(2 * w * h)
            return struct.pack("<IHHHH", 12 + len(data), x, y, w, h) + data

        four_bit = struct.pack("<II", 0x10, 8) + block(0, 480, 16, 63) + block(0, 0, 1024, 512)
        with open(self.path("mix.bin"), "wb") as f:
            f.write(four_bit + struct.pack("<II", 0x10, 3) + block(0, 0, 1023, 512))
        os.mkdir(self.path("out"))
        result = run(["--scan", "-c", "mix.bin", "out"], self.dir)
        self.assertEqual(result.returncode, 0)
        self.assertIn("grelvo: mix.bin: image at offset %d: its files would pass 67108864 bytes"
                      % len(four_bit), result.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         sorted(["mix_00000000.bmp"] +
                                ["mix_00000000_%d.bmp" % i for i in range(1, 63)]))
        # The list names what the converter wrote: 63 tables, and the
        # 24-bit image as refused by the bound.
        listed = run(["--list", "mix.bin"], self.dir)
        self.assertEqual(listed.returncode, 0)
        lines = [line.split("\t") for line in listed.stdout.decode().splitlines()]
        self.assertEqual([(f[0], f[2], f[6]) for f in lines if f[0] == "image"],
                         [("image", "0", "63")])
        self.assertEqual([f[:5] for f in lines if f[0] == "refused"],
                         [["refused", "mix.bin", str(len(four_bit)), "bound", "files=0"]])

    def test_many_tables_of_a_small_image_all_give_files(self):
        """1,200 tables of a 2 x 1 image: 1,200 files, as always."""
        tim = read_tim(make_tim(self.path("many.tim"), "--flags", 9, "--width", 1, "--height", 1,
                                "--cluts", 1200, "--seed", 8))
        os.mkdir(self.path("out"))
        result = run(["-c", "many.tim", "out"], self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        check_outputs(self, self.path("out"), single_file_outputs("many", tim))


class Names(TempFolder):
    def test_names_are_cut_between_characters(self):
        """かお.tim and かア.tim with two tables each: four valid UTF-8 names
        and four images; the second input takes its whole name."""
        sources = {}
        for name in ("かお.tim", "かア.tim"):
            sources[name] = read_tim(make_tim(self.path(name), "--flags", 9, "--width", 2,
                                              "--height", 2, "--cluts", 2,
                                              "--seed", len(sources) + 1))
        os.mkdir(self.path("out"))
        result = run(["-c", "*.tim", "out"], self.dir)
        self.assertEqual(result.returncode, 0)
        names = sorted(os.fsencode(n) for n in os.listdir(self.path("out")))
        for name in names:
            name.decode("utf-8")  # raises on a name cut inside a character
        first, second = sources["かお.tim"].outputs, sources["かア.tim"].outputs
        check_outputs(self, self.path("out"), {
            "か000.bmp": first[0], "か001.bmp": first[1],
            "かア000.bmp": second[0], "かア001.bmp": second[1]})

    def test_long_names_convert_and_the_run_goes_on(self):
        """Input names of 252 to 255 bytes, numbered and not, then a short
        one: every image is saved under a name the file system takes, its
        number kept."""
        files = {}
        for length, tables in ((252, 1), (253, 2), (255, 2), (255, 3)):
            name = ("%d-%d-" % (length, tables)).ljust(length - 4, "n") + ".tim"
            files[name] = read_tim(make_tim(self.path(name), "--flags", 8, "--width", 1,
                                            "--height", 2, "--cluts", tables,
                                            "--seed", len(files) + 1))
        files["zz.tim"] = read_tim(make_tim(self.path("zz.tim"), "--flags", 9, "--width", 1,
                                            "--height", 1))
        os.mkdir(self.path("out"))
        result = run(["-c", "*.tim", "out"], self.dir)
        self.assertEqual(result.stdout.decode(), console(n + "\n" for n in sorted(files)))
        self.assertEqual(result.returncode, 0, result.stderr)
        made = os.listdir(self.path("out"))
        self.assertEqual(len(made), sum(len(t.outputs) for t in files.values()))
        self.assertTrue(all(len(os.fsencode(n)) <= 255 for n in made))
        numbers = sorted(m.group(1) for m in (re.search(r"(\d{3})(-\d+)?\.bmp$", n)
                                              for n in made) if m)
        self.assertEqual(numbers, ["000"] * 3 + ["001"] * 3 + ["002"])
        self.assertIn("zz.bmp", made)


if __name__ == "__main__":
    main()
