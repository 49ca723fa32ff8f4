"""Whole runs under Valgrind's memcheck: every corpus file in one converter
run, every corpus pack as face.pac, the corpus shown on the modelled
PC-9821 and on the GA-1024 board, and the samples searched (--scan) as a
raw CD image and saved as PNG files (--png), and the depths only the search
reads, with the PNG files' alpha and on both screens; the round trip (TIM
images made of the PNG files, colours reduced, the images put back into a
raw CD image with plain bytes around its sectors). Any invalid access, use
of an uninitialised value or leak fails the run; the outputs must be the
reference's. Valgrind needs a build without sanitizers: GRELVO_PLAIN names
one (tools/test.sh builds it), else GRELVO is used when it is one."""

import os
import shutil
import subprocess
import unittest

from grelvo_e2e import (CORPUS_PACKS, CORPUS_TIM, MAKE_SAMPLES, TempFolder, check_outputs, console,
                        main, make_tim, needs_corpus, pack_outputs, read_bytes, read_tim, run_env,
                        single_file_outputs)

VALGRIND = shutil.which("valgrind")
PLAIN = os.environ.get("GRELVO_PLAIN") or os.environ["GRELVO"]
ERROR_STATUS = 99


def sanitized(path):
    with open(path, "rb") as f:
        return b"__asan_init" in f.read()


@unittest.skipUnless(VALGRIND, "valgrind is not installed")
@unittest.skipIf(sanitized(PLAIN), "memcheck needs a build without sanitizers (GRELVO_PLAIN)")
class Memcheck(TempFolder):
    def memcheck(self, args, cwd, env=None):
        command = [VALGRIND, "--tool=memcheck", "--error-exitcode=%d" % ERROR_STATUS,
                   "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
                   "--track-origins=yes", "--quiet", PLAIN] + args
        result = subprocess.run(command, cwd=cwd, env=run_env(env), capture_output=True,
                                timeout=600)
        self.assertNotEqual(result.returncode, ERROR_STATUS, result.stderr.decode())
        # Nothing but grelvo's own lines (files that give no image).
        for line in result.stderr.decode().splitlines():
            self.assertTrue(line.startswith("grelvo: "), result.stderr.decode())
        return result

    def test_samples_converted_and_shown(self):
        """The TIM writer's samples (every depth, several colour tables, a
        pack), converted in one run and shown without waiting on both
        screens: these run on a clone without the shared corpus too."""
        subprocess.run([MAKE_SAMPLES, self.dir], check=True)
        names = sorted(os.listdir(self.dir))
        result = self.memcheck(["-c", "*"], self.dir)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), console(n + "\n" for n in names))
        expected = pack_outputs("face", read_bytes(self.path("face.pac")))
        for name in (n for n in names if n.endswith(".tim")):
            read = read_tim(read_bytes(self.path(name)))
            expected.update(single_file_outputs(name[:-4], read))
        check_outputs(self, self.dir, expected)
        for machine in ("pc9821", "pc9821-ga"):
            with self.subTest(machine):
                self.assertEqual(self.memcheck(["-k", "*"], self.dir,
                                               env={"GRELVO_MACHINE": machine}).returncode, 0)

    def test_samples_searched_and_saved_as_png(self):
        """The samples one after another in a file of their own and as the
        user data of a raw CD image, searched and saved as PNG files: the
        same names and pixels as the BMP files of a plain search."""
        import cd_sectors

        subprocess.run([MAKE_SAMPLES, self.dir], check=True)
        data = b"".join(read_bytes(self.path(n)) + bytes(-os.path.getsize(self.path(n)) % 4)
                        for n in sorted(os.listdir(self.dir)) if n.endswith(".tim"))
        os.makedirs(self.path("scan"))
        self.write("scan/disc.bin", cd_sectors.raw_image(data, form2_every=3)[0])
        self.write("scan/all.dat", data)
        result = self.memcheck(["--scan", "--png", "-c", "*", "."], self.path("scan"))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), console(["all.dat\n", "disc.bin\n"]))
        pngs = [n for n in os.listdir(self.path("scan")) if n.endswith(".png")]
        self.assertGreater(len([n for n in pngs if n.startswith("all_")]), 5)
        self.assertEqual(len([n for n in pngs if n.startswith("disc_")]),
                         len([n for n in pngs if n.startswith("all_")]))

    def test_every_depth_with_alpha_and_shown(self):
        """24-bit images (an odd width, and the widest), images without a
        colour table and a 16-bit one, searched and saved as PNG files with
        each alpha, then shown without waiting on both screens."""
        for name, flags, units in (("odd24", 3, 5), ("wide24", 3, 1024), ("grey4", 0, 3),
                                   ("grey8", 1, 5), ("rgb16", 2, 7), ("p8", 9, 3)):
            make_tim(self.path(name + ".tim"), "--flags", flags, "--width", units,
                     "--height", 3, "--seed", units)
        for alpha in ("none", "black", "stp"):
            result = self.memcheck(["--scan", "--png", "--alpha=" + alpha, "-c", "*.tim", "."],
                                   self.dir)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(len([n for n in os.listdir(self.dir) if n.endswith(".png")]), 6)
        for machine in ("pc9821", "pc9821-ga"):
            with self.subTest(machine):
                result = self.memcheck(["--scan", "-k", "*.tim"], self.dir,
                                       env={"GRELVO_MACHINE": machine})
                self.assertEqual(result.returncode, 0)

    def test_round_trip(self):
        """The samples' PNG files made TIM images again, an RGB picture's
        colours reduced, and the pictures put back into a raw CD image with
        plain bytes around its sectors (images off the grid in them)."""
        import cd_sectors
        from PIL import Image

        subprocess.run([MAKE_SAMPLES, self.dir], check=True)
        samples = [read_bytes(self.path(n)) for n in sorted(os.listdir(self.dir))
                   if n.endswith(".tim")]
        data = b"".join(s + bytes(-len(s) % 4) for s in samples)
        raw = cd_sectors.raw_image(data, form2_every=3)[0]
        self.write("disc.bin", b"HEAD1" + samples[0] + raw + b"xyz" + samples[-1])
        os.makedirs(self.path("png"))
        self.memcheck(["--scan", "--png", "--alpha=stp", "-c", "disc.bin", "png"], self.dir)
        pngs = sorted(os.path.join("png", n) for n in os.listdir(self.path("png")))
        picture = Image.new("RGBA", (40, 20))
        picture.putdata([(i * 5 % 256, i * 11 % 256, i % 256, 0 if i < 9 else 255)
                         for i in range(800)])
        picture.save(self.path("many.png"))
        os.makedirs(self.path("tim"))
        result = self.memcheck(["--to-tim", "--quantise"] + pngs + ["many.png", "tim"], self.dir)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(len(os.listdir(self.path("tim"))),
                         len([p for p in pngs if "_" not in os.path.basename(p)[5:]]) + 1)
        result = self.memcheck(["--put-back", "disc.bin"] + pngs + ["--output", "new.bin"],
                               self.dir)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(read_bytes(self.path("new.bin")), read_bytes(self.path("disc.bin")))

    @needs_corpus
    def test_corpus_files_in_one_run(self):
        names = sorted(os.listdir(CORPUS_TIM))
        for name in names:
            shutil.copy(os.path.join(CORPUS_TIM, name), self.path(name))
        result = self.memcheck(["-c", "*.tim"], self.dir)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), console(n + "\n" for n in names))
        expected = {}
        for name in names:
            read = read_tim(read_bytes(self.path(name)))
            if read:
                expected.update(single_file_outputs(name[:-4], read))
        check_outputs(self, self.dir, expected)

    @needs_corpus
    def test_corpus_packs(self):
        for pack in sorted(n for n in os.listdir(CORPUS_PACKS) if n.endswith(".pac")):
            with self.subTest(pack):
                folder = self.path(pack[:-4])
                os.mkdir(folder)
                shutil.copy(os.path.join(CORPUS_PACKS, pack), os.path.join(folder, "face.pac"))
                result = self.memcheck(["-c", "face.pac"], folder)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout.decode(), console(["face.pac\n"]))
                self.assertTrue(any(n.endswith(".bmp") for n in os.listdir(folder)))

    @needs_corpus
    def test_corpus_shown_on_both_screens(self):
        """Shown without waiting (-k): set-up, every drawing path, restore."""
        for name in ("psn_ball.tim", "nlh_t4.tim", "nlh_t8.tim", "nlh_t16.tim", "nlh_bg.tim",
                     "psn_font.tim"):
            shutil.copy(os.path.join(CORPUS_TIM, name), self.path(name))
        shutil.copy(os.path.join(CORPUS_PACKS, "pack1.pac"), self.path("face.pac"))
        for machine in ("pc9821", "pc9821-ga"):
            with self.subTest(machine):
                result = self.memcheck(["-k", "*"], self.dir, env={"GRELVO_MACHINE": machine})
                self.assertEqual(result.returncode, 0)
                self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".bmp")], [])


if __name__ == "__main__":
    main()
