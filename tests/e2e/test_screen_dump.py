"""What the modelled screen shows, held from outside: runs without a window
and with GRELVO_SCREEN_DUMP, whose dump at every waiting prompt must match,
pixel for pixel, the picture worked out in Python from the TIM files
(screen_support). And when the dumps are made: one per wait, none when no
prompt waits."""

import os
import struct
import subprocess
import unittest

from grelvo_e2e import (ABORT, GRELVO, TempFolder, colour_rgb, console, main, make_pack, make_tim,
                        read_tim, run, run_env)
from screen_support import check_picture, dump_names, expected_pictures, picture_of


class ScreenDumps(TempFolder):
    def make(self, name, *options):
        return read_tim(make_tim(self.path(name), *options))

    def dumped_run(self, machine, args, keys):
        """Runs grelvo with its dumps going to a folder of their own; gives
        the result and the dumps' pictures in order."""
        dumps = self.path("dumps-" + machine)
        os.mkdir(dumps)
        out = self.path("out-" + machine)
        os.mkdir(out)
        result = run(args + [out], self.dir, stdin=keys,
                     env={"GRELVO_MACHINE": machine, "GRELVO_SCREEN_DUMP": dumps})
        self.assertEqual(result.returncode, 0, result.stderr)
        pictures = []
        for name in dump_names(dumps):
            size, picture = picture_of(os.path.join(dumps, name))
            self.assertEqual(size, (640, 480), name)
            pictures.append(picture)
        return result, pictures, sorted(os.listdir(out))

    def check_run(self, machine, images, keys, saved):
        names = sorted(images)
        result, pictures, files = self.dumped_run(machine, ["*.tim"], keys)
        self.assertEqual(files, saved)
        kind = "ga" if machine.endswith("-ga") else "pc9821"
        expected = expected_pictures(kind, [images[n] for n in names])
        self.assertEqual(len(pictures), len(expected), result.stdout.decode())
        for i, (actual, want) in enumerate(zip(pictures, expected)):
            check_picture(self, actual, want, "%s dump %d" % (machine, i))

    def test_pc9821_pictures(self):
        """Two tables recolour one picture; a wider, shorter 4-bit image
        leaves bands of index 0 above and below it; a narrower 16-bit image
        clears the whole previous area and goes through the colour cube,
        the random sequence running on into the next true-colour image; an
        8-bit image 700 wide and 500 high then starts at column 0 and row
        -26 and is cut after row 463. An S in between saves without a second
        wait, so the dumps stay one per prompt."""
        images = {
            "a.tim": self.make("a.tim", "--flags", 9, "--width", 100, "--height", 300,
                               "--cluts", 2, "--seed", 11),
            "b.tim": self.make("b.tim", "--flags", 8, "--width", 80, "--height", 101,
                               "--seed", 12),
            "c.tim": self.make("c.tim", "--flags", 2, "--width", 150, "--height", 121,
                               "--seed", 13),
            "d.tim": self.make("d.tim", "--flags", 2, "--width", 91, "--height", 60,
                               "--seed", 14),
            "e.tim": self.make("e.tim", "--flags", 9, "--width", 350, "--height", 500,
                               "--seed", 15),
        }
        self.check_run("pc9821", images, b"xSxsxx", ["a001.bmp", "c.bmp"])

    def test_board_pictures(self):
        """On the GA-1024: a 16-bit image as RGB565 first, then palette
        images (the board back in 256 colours, its memory cleared), one
        with a second table and one wider than the screen placed at column
        0, and a 16-bit image taller than the screen at row 0."""
        images = {
            "a.tim": self.make("a.tim", "--flags", 2, "--width", 201, "--height", 99,
                               "--seed", 21),
            "b.tim": self.make("b.tim", "--flags", 9, "--width", 50, "--height", 60,
                               "--cluts", 2, "--seed", 22),
            "c.tim": self.make("c.tim", "--flags", 9, "--width", 400, "--height", 30,
                               "--seed", 23),
            "d.tim": self.make("d.tim", "--flags", 2, "--width", 100, "--height", 500,
                               "--seed", 24),
        }
        self.check_run("pc9821-ga", images, b"x\rx x", [])

    def test_24bit_images_go_the_16bit_way(self):
        """A 24-bit image (found by --scan) on each screen: the picture the
        true-colour path gives its colours (the cube with diffusion, or
        RGB565), 101 pixels wide from 152 units; and a 24-bit image of the
        colours of a 16-bit one shows as the 16-bit one does."""
        rgb = make_tim(self.path("rgb.tim"), "--flags", 3, "--width", 152, "--height", 61,
                       "--seed", 41)
        plain = make_tim(self.path("plain.tim"), "--flags", 2, "--width", 101, "--height", 61,
                         "--seed", 42)
        os.remove(self.path("plain.tim"))
        colours = struct.unpack_from("<%dH" % (101 * 61), plain, 20)
        rows = [b"".join(bytes(colour_rgb(c)) for c in colours[r * 101:(r + 1) * 101]) + b"\0"
                for r in range(61)]
        same = plain[:4] + struct.pack("<I", 3) + struct.pack("<IHHHH", 12 + 304 * 61, 0, 0,
                                                               152, 61) + b"".join(rows)
        self.write("same.tim", same)
        tims = {"rgb.tim": read_tim(rgb, every_depth=True), "same.tim": read_tim(same, every_depth=True)}
        self.assertEqual(tims["same.tim"].outputs[0].pixels, read_tim(plain).outputs[0].pixels)
        self.write("plain.tim", plain)
        for machine, kind in (("pc9821", "pc9821"), ("pc9821-ga", "ga")):
            pictures = {}
            for name in ("rgb.tim", "same.tim", "plain.tim"):
                with self.subTest(machine=machine, image=name):
                    dumps = self.path("dumps-%s-%s" % (machine, name))
                    os.mkdir(dumps)
                    result = run(["--scan", "-b", name], self.dir, stdin=b" ",
                                 env={"GRELVO_MACHINE": machine, "GRELVO_SCREEN_DUMP": dumps})
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(dump_names(dumps), ["screen-000.bmp"])
                    size, pictures[name] = picture_of(os.path.join(dumps, "screen-000.bmp"))
                    self.assertEqual(size, (640, 480))
            check_picture(self, pictures["rgb.tim"],
                          expected_pictures(kind, [tims["rgb.tim"]])[0], machine + " rgb.tim")
            check_picture(self, pictures["same.tim"], pictures["plain.tim"],
                          machine + ": 24-bit against 16-bit")

    def test_when_dumps_are_made(self):
        """A dump is made each time a prompt begins to wait, so a pack gives
        one for every table of every image; -k and -c runs wait for nothing
        and leave none, nor does an ESC read before the wait; -b waits all
        the same, without the bell. Keys other than S and ESC
        (Enter, Space, digits, letters) go on without a file."""
        make_tim(self.path("two.tim"), "--flags", 8, "--width", 4, "--height", 8,
                 "--cluts", 2, "--seed", 31)
        make_tim(self.path("one.tim"), "--flags", 2, "--width", 9, "--height", 5, "--seed", 32)
        make_pack(self.path("face.pac"), [self.path("two.tim"), self.path("one.tim")])
        cases = [
            # args, keys, dumps, files, console
            (["face.pac"], b"\r 7", 3, [], ["face.pac\a\a\a\n"], "\n"),
            (["face.pac"], b"xsS", 3, ["face001.bmp", "face002.bmp"], ["face.pac\a\a\a\n"], "\n"),
            # The ESC ends the run at the look for a key that follows the save.
            (["-b", "face.pac"], b"xS\x1b", 2, ["face001.bmp"], ["face.pac" + ABORT + "\n"], ""),
            (["-k", "face.pac"], b"", 0, [], ["face.pac\n"], "\n"),
            (["-c", "face.pac"], b"", 0, ["face000.bmp", "face001.bmp", "face002.bmp"],
             ["face.pac\n"], "\n"),
            (["face.pac"], b"\x1b", 0, [], ["face.pac" + ABORT + "\n"], ""),
        ]
        for number, (args, keys, dumps, files, lines, ending) in enumerate(cases):
            with self.subTest(args=args, keys=keys):
                dump_dir, out = self.path("d%d" % number), self.path("o%d" % number)
                os.mkdir(dump_dir)
                os.mkdir(out)
                result = run(args + [out], self.dir, stdin=keys,
                             env={"GRELVO_MACHINE": "pc9821", "GRELVO_SCREEN_DUMP": dump_dir})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode(), console(lines, ending))
                self.assertEqual(dump_names(dump_dir),
                                 ["screen-%03d.bmp" % i for i in range(dumps)])
                self.assertEqual(sorted(os.listdir(out)), files)

    def test_default_machine_without_a_display(self):
        """Without GRELVO_MACHINE and with no display to open a window on
        (none named, or one that does not answer) the run converts: every
        table saved, no bell, no wait, no dump."""
        make_tim(self.path("m.tim"), "--flags", 9, "--width", 3, "--height", 2, "--cluts", 2,
                 "--seed", 33)
        unused = next(n for n in range(4000, 4100)
                      if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        for display in (None, ":%d" % unused):
            with self.subTest(display=display):
                dump_dir, out = self.path("d-%s" % display), self.path("o-%s" % display)
                os.mkdir(dump_dir)
                os.mkdir(out)
                env = run_env({"GRELVO_SCREEN_DUMP": dump_dir})
                env.pop("GRELVO_MACHINE", None)
                if display:
                    env["DISPLAY"] = display
                result = subprocess.run([GRELVO, "m.tim", out], cwd=self.dir, env=env,
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode(), console(["m.tim\n"]))
                self.assertEqual(sorted(os.listdir(out)), ["m000.bmp", "m001.bmp"])
                self.assertEqual(dump_names(dump_dir), [])


if __name__ == "__main__":
    main()
