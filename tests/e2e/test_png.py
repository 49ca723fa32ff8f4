"""PNG files (--png) from outside: one PNG file for each BMP file a run
without it writes, under the same name with .png, holding the same pixels
(read by Pillow) and colour table; 4-bit images indexed at bit depth 4,
8-bit ones indexed at bit depth 8, 16-bit ones RGB; every file passes
pngcheck. A PNG file that cannot be written ends the run as a BMP file
does, and nothing half-made is left."""

import glob
import os
import shutil
import struct
import subprocess

from PIL import Image

from grelvo_e2e import CORPUS_TIM, TempFolder, console, corpus_missing, main, make_tim, run

from test_faults import file_size_limit

PNGCHECK = shutil.which("pngcheck")
CANNOT_WRITE = "\nﾌｧｲﾙが書けません."


def png_header(path):
    """(bit depth, colour type) from the IHDR chunk."""
    with open(path, "rb") as f:
        data = f.read(33)
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", path
    return struct.unpack(">BB", data[24:26])


class PngFiles(TempFolder):

    def inputs(self):
        """Made files of every kind (several tables, a swatch of an image
        without pixels, the widest rows) and the corpus when it is there."""
        folder = self.path("in")
        os.makedirs(folder)

        def tim(name, *options):
            make_tim(os.path.join(folder, name), *options)
        tim("p4.tim", "--flags", 8, "--width", 5, "--height", 7, "--cluts", 3, "--seed", 1)
        tim("p8.tim", "--flags", 9, "--width", 3, "--height", 4, "--seed", 2)
        tim("rgb.tim", "--flags", 2, "--width", 13, "--height", 5, "--seed", 3)
        tim("wide.tim", "--flags", 2, "--width", 1024, "--height", 2, "--seed", 4)
        tim("none.tim", "--flags", 9, "--width", 0, "--height", 3, "--seed", 5)
        if corpus_missing() is None:
            for path in glob.glob(os.path.join(CORPUS_TIM, "*.tim")):
                shutil.copy(path, folder)
        return folder

    def convert(self, *options):
        out = self.path("out" + "".join(options))
        os.makedirs(out)
        result = run(list(options) + ["-c", os.path.join(self.path("in"), "*.tim"), out],
                     self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result, out

    def check_same_pixels(self, bmp_folder, png_folder, names):
        for name in names:
            png_path = os.path.join(png_folder, name[:-4] + ".png")
            with Image.open(os.path.join(bmp_folder, name)) as bmp, Image.open(png_path) as png:
                self.assertEqual(png.format, "PNG", name)
                self.assertEqual((png.mode, png.size), (bmp.mode, bmp.size), name)
                self.assertTrue(png.tobytes() == bmp.tobytes(), name + ": pixels differ")
                depth, colour_type = png_header(png_path)
                if bmp.mode == "P":
                    entries = 16 if depth == 4 else 256
                    self.assertEqual(colour_type, 3, name)
                    self.assertEqual(png.getpalette()[:3 * entries],
                                     bmp.getpalette()[:3 * entries], name + ": palette")
                else:
                    self.assertEqual((depth, colour_type), (8, 2), name)

    def test_one_png_file_for_each_bmp_file(self):
        self.inputs()
        plain, bmp_folder = self.convert()
        result, png_folder = self.convert("--png")
        bmps = sorted(os.listdir(bmp_folder))
        self.assertEqual(sorted(os.listdir(png_folder)), [n[:-4] + ".png" for n in bmps])
        self.assertEqual(result.stdout, plain.stdout)
        self.check_same_pixels(bmp_folder, png_folder, bmps)
        # The bit depth follows the BMP file's: 4 bits for 16 colours.
        for name in bmps:
            with open(os.path.join(bmp_folder, name), "rb") as f:
                bits = struct.unpack_from("<H", f.read(30), 28)[0]
            depth, colour_type = png_header(os.path.join(png_folder, name[:-4] + ".png"))
            self.assertEqual((depth, colour_type), {4: (4, 3), 8: (8, 3), 24: (8, 2)}[bits], name)

    def test_pngcheck_passes_every_file(self):
        if not PNGCHECK:
            raise AssertionError("pngcheck is missing (tools/install-deps.sh test)")
        self.inputs()
        _, png_folder = self.convert("--png")
        files = sorted(glob.glob(os.path.join(png_folder, "*.png")))
        self.assertGreaterEqual(len(files), 7)
        check = subprocess.run([PNGCHECK, "-q"] + files, capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_with_scan_and_a_shown_save(self):
        """--png with --scan, and with S in a shown run: the saved file is
        the PNG file, said so on standard error."""
        tim = make_tim(self.path("x.tim"), "--flags", 9, "--width", 6, "--height", 6,
                       "--cluts", 2, "--seed", 6)
        self.write("game.bin", bytes(16) + tim)
        os.makedirs(self.path("c"))
        run(["--png", "--scan", "-c", "game.bin", "c"], self.dir)
        self.assertEqual(sorted(os.listdir(self.path("c"))),
                         ["game_00000010.png", "game_00000010_1.png"])
        os.makedirs(self.path("bmp"))
        run(["--scan", "-c", "game.bin", "bmp"], self.dir)
        self.check_same_pixels(self.path("bmp"), self.path("c"), sorted(os.listdir(self.path("bmp"))))
        shown = run(["--scan", "--png", "-b", "game.bin"], self.dir,
                    env={"GRELVO_MACHINE": "pc9821"}, stdin=b" s")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("grelvo: saved ./game_00000010_1.png\n", shown.stderr.decode())
        self.assertEqual([n for n in os.listdir(self.dir) if n.endswith((".png", ".bmp"))],
                         ["game_00000010_1.png"])
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])

    def test_png_file_that_cannot_be_written(self):
        """A 4-bit image of random pixels whose BMP file fits under the
        file-size limit and whose PNG file does not: the write fails, the
        run ends with the message and status 1, and neither file is left."""
        make_tim(self.path("a.tim"), "--flags", 8, "--width", 16, "--height", 64, "--seed", 7)
        result = run(["--png", "-c", "a.tim"], self.dir, preexec_fn=file_size_limit(2200))
        self.assertEqual(os.path.getsize(self.path("a.tim")), 8 + 44 + 12 + 2048)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode(), console(["a.tim" + CANNOT_WRITE + "\n"], ""))
        self.assertEqual(result.stderr.decode(),
                         "grelvo: ./a.png: File too large (the unfinished file is removed)\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.tim"])


if __name__ == "__main__":
    main()
