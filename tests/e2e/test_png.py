"""PNG files (--png) from outside: one PNG file for each BMP file a run
without it writes, under the same name with .png, holding the same pixels
(read by Pillow) and colour table; 4-bit images indexed at bit depth 4,
8-bit ones indexed at bit depth 8, 16-bit and 24-bit ones RGB; every file
passes pngcheck. Their alpha (--alpha) for each mode, on images of the
colours that decide it, against Pillow's RGBA decoding, and the colours
taken back from it. A PNG file that cannot be written ends the run as a
BMP file does, and nothing half-made is left."""

import glob
import os
import shutil
import struct
import subprocess

from PIL import Image

from grelvo_e2e import (CORPUS_TIM, TempFolder, colour_rgb, console, corpus_missing, main,
                        make_tim, run)

from test_faults import file_size_limit

PNGCHECK = shutil.which("pngcheck")
CANNOT_WRITE = "\nﾌｧｲﾙが書けません."


def png_header(path):
    """(bit depth, colour type) from the IHDR chunk."""
    with open(path, "rb") as f:
        data = f.read(33)
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", path
    return struct.unpack(">BB", data[24:26])


def png_chunks(path):
    """The chunk types of a PNG file, in order."""
    with open(path, "rb") as f:
        data = f.read()
    types, at = [], 8
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        types.append(kind.decode())
        at += 12 + length
    return types


def tim_file(mode, colours, units, height, pixels):
    """A TIM image written here from the format: mode 0 (4-bit) or 1
    (8-bit) with one colour table of colours, 2 (16-bit) or 3 (24-bit)
    without; pixels the pixel block's bytes."""
    data = struct.pack("<II", 0x10, mode | (8 if mode < 2 else 0))
    if mode < 2:
        table = struct.pack("<%dH" % len(colours), *colours)
        data += struct.pack("<IHHHH", 12 + len(table), 0, 480, len(colours), 1) + table
    return data + struct.pack("<IHHHH", 12 + len(pixels), 640, 0, units, height) + pixels


# The colours that decide a pixel's alpha: 0x0000 (never drawn), 0x8000
# (black with bit 15: opaque), colours with bit 15 (semi-transparent), and
# opaque ones, white among them.
DECIDING = [0x0000, 0x8000, 0x801F, 0xFFFF, 0x83E0, 0x001F, 0x7FFF, 0x7C00]


def alpha_of(colour, mode):
    """The alpha each mode gives a TIM colour, as README.md tables it."""
    if mode == "none" or colour == 0x8000:
        return 255
    if colour == 0:
        return 0
    return 254 if mode == "stp" and colour & 0x8000 else 255


def colour_of(red, green, blue, alpha):
    """The TIM colour of an RGBA pixel, the way back: each 8-bit channel
    to the 5-bit value it was made from; bit 15 for alpha 1 to 254, and
    for black that is not transparent."""
    if alpha == 0:
        return 0
    value = sum(next(c for c in range(32) if colour_rgb(c)[0] == v) << shift
                for v, shift in ((red, 0), (green, 5), (blue, 10)))
    return value | (0x8000 if alpha < 255 or value == 0 else 0)


def pngcheck(case, files):
    if not PNGCHECK:
        raise AssertionError("pngcheck is missing (tools/install-deps.sh test)")
    check = subprocess.run([PNGCHECK, "-q"] + files, capture_output=True, text=True)
    case.assertEqual(check.returncode, 0, check.stdout + check.stderr)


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
        """Without alpha, the very pixels of the BMP files, as 1.1.0
        wrote them."""
        self.inputs()
        plain, bmp_folder = self.convert()
        result, png_folder = self.convert("--png", "--alpha=none")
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
        self.inputs()
        files = []
        for mode in ("none", "black", "stp"):
            _, png_folder = self.convert("--png", "--alpha=" + mode)
            files += sorted(glob.glob(os.path.join(png_folder, "*.png")))
        self.assertGreaterEqual(len(files), 21)
        pngcheck(self, files)

    def test_alpha_by_mode_against_pillows_rgba(self):
        """A 4-bit, an 8-bit and a 16-bit image of the deciding colours
        (and one of opaque colours alone), and a 24-bit one, under each
        mode: every pixel's RGBA as Pillow decodes it is the TIM colour's
        with the mode's alpha. Indexed files stay indexed, with a tRNS
        chunk only where an entry is not opaque; a 16-bit image is RGBA
        only where a pixel is not opaque; a 24-bit one always RGB. Under
        stp every colour comes back from its pixel; --png alone is black."""
        opaque = [c for c in DECIDING if alpha_of(c, "stp") == 255 and c]
        indices4 = list(range(8)) * 2
        indices8 = list(range(8)) + [7 - i for i in range(8)]
        cases = {
            # name: (TIM bytes, the TIM colour of each pixel, indexed)
            "p4": (tim_file(0, DECIDING + [0x1234] * 8, 4, 1,
                            bytes(indices4[i] | indices4[i + 1] << 4
                                  for i in range(0, 16, 2))), [DECIDING[i] for i in indices4],
                   True),
            "p8": (tim_file(1, DECIDING + [0x4321] * 248, 8, 1, bytes(indices8)),
                   [DECIDING[i] for i in indices8], True),
            "d16": (tim_file(2, [], 8, 2, struct.pack("<16H", *DECIDING, *DECIDING[::-1])),
                    DECIDING + DECIDING[::-1], False),
            "o16": (tim_file(2, [], 3, 1, struct.pack("<3H", *opaque[:3])), opaque[:3], False),
        }
        for name, (data, _, _) in cases.items():
            self.write(os.path.join("in", name + ".tim"), data)
        rgb24 = bytes(range(5, 5 + 3 * 4 * 3))  # 4 pixels a row, 3 rows
        self.write("in/d24.tim", tim_file(3, [], 6, 3, rgb24))
        files = []
        for mode in ("none", "black", "stp", None):
            options = ["--png"] + (["--alpha=" + mode] if mode else [])
            out = self.path("out-%s" % mode)
            os.makedirs(out)
            result = run(["--scan"] + options + ["-c", "in/*.tim", out], self.dir)
            self.assertEqual(result.returncode, 0, result.stderr)
            mode = mode or "black"
            for name, (_, colours, indexed) in cases.items():
                with self.subTest(name, mode=mode):
                    path = os.path.join(out, name + "_00000000.png")
                    files.append(path)
                    transparent = any(alpha_of(c, mode) != 255 for c in DECIDING)
                    chunks = png_chunks(path)
                    if indexed:
                        self.assertEqual(png_header(path)[1], 3)
                        self.assertEqual("tRNS" in chunks, transparent)
                    else:
                        rgba = name == "d16" and transparent
                        self.assertEqual(png_header(path), (8, 6 if rgba else 2))
                        self.assertNotIn("tRNS", chunks)
                    with Image.open(path) as png:
                        pixels = list(png.convert("RGBA").getdata())
                    self.assertEqual(pixels, [colour_rgb(c) + (alpha_of(c, mode),)
                                              for c in colours])
                    if mode == "stp":
                        self.assertEqual([colour_of(*p) for p in pixels], colours)
            path = os.path.join(out, "d24_00000000.png")
            files.append(path)
            self.assertEqual(png_header(path), (8, 2))
            with Image.open(path) as png:
                self.assertEqual(png.tobytes(), rgb24)
        pngcheck(self, files)

    def test_the_black_rows_of_a_file_cut_short(self):
        """Rows past the end of a 16-bit file are zero, colour 0x0000:
        transparent under black."""
        data = tim_file(2, [], 2, 2, struct.pack("<4H", 0x7FFF, 0x8000, 0x001F, 0x03E0))
        self.write("cut.tim", data[:-4])
        run(["--png", "-c", "cut.tim"], self.dir)
        with Image.open(self.path("cut.png")) as png:
            self.assertEqual(list(png.getdata()), [(255, 255, 255, 255), (0, 0, 0, 255),
                                                   (0, 0, 0, 0), (0, 0, 0, 0)])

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
