"""The fixture tools: make_tim writes the fields it is asked for and lays
packs on sector boundaries; make_samples writes the same sample input on
every run, and grelvo converts all of it as the reference reads it."""

import os
import struct
import subprocess
import unittest

from grelvo_e2e import (MAKE_SAMPLES, MAKE_TIM, TempFolder, check_outputs, console, main, make_pack,
                        make_tim, pack_outputs, read_bytes, read_tim, run, single_file_outputs)


class MakeTim(TempFolder):
    def test_fields(self):
        """Header fields, true and raw, where the format puts them."""
        data = make_tim(self.path("a.tim"), "--flags", 9, "--width", 3, "--height", 4,
                        "--cluts", 2)
        clut_length = 12 + 2 * 256 * 2
        self.assertEqual(len(data), 8 + clut_length + 12 + 2 * 3 * 4)
        self.assertEqual(struct.unpack_from("<IIIHHHH", data, 0),
                         (0x10, 9, clut_length, 0, 480, 256, 2))
        block = 8 + clut_length
        self.assertEqual(struct.unpack_from("<IHHHH", data, block), (12 + 24, 640, 0, 3, 4))

        raw = make_tim(self.path("b.tim"), "--flags", 0x48FE98, "--width", 2, "--height", 1,
                       "--id", 0x11, "--clut-length", 99, "--entries-field", 7,
                       "--cluts-field", 0, "--pixel-width", 9, "--pixel-height", 8)
        self.assertEqual(struct.unpack_from("<IIIHHHH", raw, 0), (0x11, 0x48FE98, 99, 0, 480, 7, 0))
        self.assertEqual(struct.unpack_from("<HH", raw, 8 + 12 + 32 + 8), (9, 8))

        rgb = make_tim(self.path("c.tim"), "--flags", 2, "--width", 5, "--height", 3)
        self.assertEqual(struct.unpack_from("<IIIHHHH", rgb, 0), (0x10, 2, 12 + 30, 640, 0, 5, 3))
        self.assertEqual(len(rgb), 20 + 30)
        cut = make_tim(self.path("d.tim"), "--flags", 2, "--width", 5, "--height", 3,
                       "--truncate", 19)
        self.assertEqual(cut, rgb[:19])

    def test_seed_decides_the_data(self):
        def made(seed):
            return make_tim(self.path("s.tim"), "--flags", 8, "--width", 4, "--height", 4,
                            "--seed", seed)
        self.assertEqual(made(5), made(5))
        self.assertNotEqual(made(5)[20:], made(6)[20:])

    def test_pack_layout(self):
        a = make_tim(self.path("a.tim"), "--flags", 2, "--width", 1019, "--height", 2)
        b = make_tim(self.path("b.tim"), "--flags", 8, "--width", 1, "--height", 1)
        pack = make_pack(self.path("p.pac"), [self.path("a.tim"), self.path("b.tim"),
                                              self.path("b.tim")])
        # a is exactly two sectors long, so b follows it at once.
        self.assertEqual(pack[:4096], a)
        self.assertEqual(pack[4096:4096 + len(b)], b)
        self.assertEqual(pack[6144:], b)
        self.assertNotEqual(pack[4096 + len(b):6144], bytes(6144 - 4096 - len(b)))
        chosen = make_pack(self.path("q.pac"), [self.path("b.tim")] * 2, filler=0xEE)
        self.assertEqual(chosen[len(b):2048], b"\xee" * (2048 - len(b)))

    def test_usage_on_bad_arguments(self):
        for args in ([], ["x.tim", "--bogus", "1"], ["x.tim", "--width"],
                     ["x.tim", "--width", "abc"], ["x.tim", "--flags", "-1"],
                     ["--pack"], ["--pack", "p.pac"], ["--pack", "p.pac", "--filler", "256", "a"]):
            with self.subTest(args=args):
                result = subprocess.run([MAKE_TIM] + args, cwd=self.dir, capture_output=True)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(b"usage: make_tim", result.stderr)
                self.assertFalse(os.path.exists(self.path("x.tim")))


class MakeSamples(TempFolder):
    def test_samples_are_stable_and_convert(self):
        for folder in ("one", "two"):
            os.mkdir(self.path(folder))
            subprocess.run([MAKE_SAMPLES, self.path(folder)], check=True)
        names = sorted(os.listdir(self.path("one")))
        self.assertEqual(names, ["check8.tim", "disc16.tim", "face.pac", "grad16.tim",
                                 "ramp4.tim", "smile4.tim", "tiny8.tim"])
        for name in names:
            self.assertEqual(read_bytes(self.path("one", name)), read_bytes(self.path("two", name)))

        # What the samples are meant to cover: depth, width in pixels, tables.
        facts = {"ramp4": (8, 20, 1), "smile4": (8, 32, 1), "check8": (9, 64, 3),
                 "tiny8": (9, 6, 2), "disc16": (2, 33, 0), "grad16": (2, 64, 0)}
        expected = {}
        for base, (flags, width, tables) in facts.items():
            tim = read_tim(read_bytes(self.path("one", base + ".tim")))
            self.assertEqual((tim.flags, tim.outputs[0].width, tim.tables),
                             (flags, width, tables), base)
            expected.update(single_file_outputs(base, tim))
        pack = pack_outputs("face", read_bytes(self.path("one", "face.pac")))
        self.assertEqual(sorted(pack), ["face%03d.bmp" % i for i in range(6)])
        expected.update(pack)

        os.mkdir(self.path("bmp"))
        tims = run(["-c", self.path("one", "*.tim"), self.path("bmp")], self.dir)
        self.assertEqual(tims.stdout.decode(),
                         console(n + "\n" for n in names if n.endswith(".tim")))
        packed = run(["-c", self.path("one", "face.pac"), self.path("bmp")], self.dir)
        self.assertEqual(packed.stdout.decode(), console(["face.pac\n"]))
        self.assertEqual((tims.returncode, packed.returncode), (0, 0))
        check_outputs(self, self.path("bmp"), expected)


if __name__ == "__main__":
    main()
