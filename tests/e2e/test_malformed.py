"""Malformed input, one table row a file: each is converted in a run of
its own together with a good file after it, so every row also shows that
the run goes on (or, for the pack, that the scan ends where it should).
Each row says what grelvo does with the file; the README's section on bad
input says the same in words. Run against the sanitized build (tools/test.sh)
any out-of-bounds access ends the run with a report and fails the row.

Each row names the output files it must give, literally: name, kind and
size, and in a pack the offset of the image each comes from. Only their
pixels and colour tables are taken from the reference reader of
grelvo_e2e, written from the format alone, so a rule of grelvo's that the
reference shared by mistake could not pass unseen."""

import os
import re
import struct
import unittest

from grelvo_e2e import (TempFolder, check_bmp, check_outputs, check_readers_open, console, main,
                        read_tim, run)


def seeded(n, seed):
    """n bytes that depend on seed only."""
    out, x = bytearray(), seed * 2654435761 & 0xFFFFFFFF or 1
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(x >> 16 & 0xFF)
    return bytes(out)


def tim(flags=9, units=2, height=2, tables=1, seed=1, ident=0x10, clut_length=None,
        tables_field=None, entries_field=None, cut=None):
    """A TIM image: flags (the whole word), W units, height rows, tables
    colour tables written; the other fields raw where given; cut keeps only
    so many bytes."""
    low = flags & 0xFFFF
    data = struct.pack("<II", ident, flags)
    if low & 8:
        entries = 16 if low & 7 == 0 else 256
        body = seeded(2 * entries * tables, seed)
        length = 12 + len(body) if clut_length is None else clut_length
        data += struct.pack("<IHHHH", length, 0, 480,
                            entries if entries_field is None else entries_field,
                            tables if tables_field is None else tables_field) + body
    size = 2 * units * height
    # Only the bytes that stay are made: a cut file may claim far more.
    made = size if cut is None else max(0, min(size, cut - len(data) - 12))
    data += struct.pack("<IHHHH", 12 + size, 0, 0, units, height) + seeded(made, seed + 100)
    return data if cut is None else data[:cut]


GOOD = tim(9, 3, 2, seed=99)


def literal_outputs(data, files):
    """{name: Output} for a row's files, each "NAME KIND WxH", in a pack
    followed by "at OFFSET" (the image's start; table 0). The Output is the
    reference reading of that image's table (the number in a single file's
    numbered name, else 0), which must have the kind and size written."""
    outputs = {}
    for text in files:
        words = text.split()
        name, kind, size = words[:3]
        start = int(words[4]) if len(words) > 3 else 0
        number = re.search(r"(\d{3})\.bmp$", name)
        table = int(number.group(1)) if number and len(words) == 3 else 0
        out = read_tim(data, start).outputs[table]
        width, height = (int(v) for v in size.split("x"))
        assert (out.kind, out.width, out.height) == (kind, width, height), text
        outputs[name] = out
    return outputs


# label, file bytes, the output files grelvo must make of it ("NAME KIND
# WxH"; [] none), why, and (optional) the notes standard error gives, one
# for each line, as a part of it. A row without files gives one line, the
# reason it gave no image (the reasons are held in REASONS below).
RESERVED = "bits 4-31 are reserved"
CUT = "cut short"
SINGLE = [
    # Headers shorter than 20 bytes: no image, the name line alone.
    ("empty file", b"", [], "fewer than 20 header bytes"),
    ("1-byte header", b"\x10", [], "fewer than 20 header bytes"),
    ("19-byte header", tim(2, 1, 1)[:19], [], "fewer than 20 header bytes"),
    ("bare 20-byte 16-bit header", tim(2, 2, 2)[:20], ["bad.bmp RGB 2x2"],
     "a 16-bit image whose pixels are all missing: full size, zero pixels", [CUT]),
    # Wrong identifiers.
    ("identifier 0x11", tim(ident=0x11), [], "identifier is not 0010h"),
    ("identifier with high half", tim(ident=0x10010), [], "bits 16-31 must be 0"),
    ("identifier byte-swapped", tim(ident=0x10000000), [], "identifier is not 0010h"),
    # Reserved bits of the flags (4-31) decide nothing; said once.
    ("flags 0x00010008", tim(0x00010008, 2, 2), ["bad.bmp P4 8x2"], "read as 4-bit",
     [RESERVED]),
    ("flags 0x80000009", tim(0x80000009, 2, 2), ["bad.bmp P8 4x2"], "read as 8-bit",
     [RESERVED]),
    ("flags 0xFFFF0002", tim(0xFFFF0002, 2, 2), ["bad.bmp RGB 2x2"], "read as 16-bit",
     [RESERVED]),
    ("flags 0x006FF58A", tim(0x006FF58A, 2, 2), ["bad.bmp RGB 2x2"],
     "16-bit after a colour-table block", [RESERVED]),
    ("flags 0x00020003", tim(0x00020003, 2, 2), [], "24-bit, refused"),
    # Colour-table block length.
    ("table block length 0", tim(9, 2, 2, clut_length=0), ["bad.bmp P8 512x1"],
     "the pixel block is looked for at byte 16: W and H are the entry and table fields",
     ["20 bytes after its image"]),
    ("table block length 0xFFFFFFFF", tim(8, 2, 2, clut_length=0xFFFFFFFF), [],
     "32-bit arithmetic: the pixel block is looked for at byte 15, whose width field"
     " reads 4097 units: no image"),
    ("table block length past the end", tim(9, 2, 2, clut_length=100000), [],
     "the pixel block's size cannot be read: no image"),
    ("table block length 0xFFFFFFE0", tim(8, 2, 2, clut_length=0xFFFFFFE0), [],
     "32-bit arithmetic puts the pixel block far past the end: no image"),
    # Table counts: 0 acts as 1; only the tables that start inside the
    # colour-table block are read, the pixel data is no table.
    ("0 colour tables", tim(8, 2, 2, tables_field=0), ["bad.bmp P4 8x2"], "acts as 1"),
    ("65535 colour tables, one present", tim(8, 2, 2, tables_field=65535),
     ["bad000.bmp P4 8x2"], "the block holds one; numbered all the same",
     ["claims 65535 colour tables, its colour-table block holds 1"]),
    ("65535 colour tables of 8-bit", tim(9, 1, 1, tables_field=65535),
     ["bad000.bmp P8 2x1"], "the block holds one",
     ["claims 65535 colour tables, its colour-table block holds 1"]),
    ("65535 colour tables, the second past the end",
     tim(8, 1, 1, clut_length=0, entries_field=1, tables_field=65535, cut=52),
     ["bad000.bmp P4 4x65535"],
     "length 0: W and H are the entry and table fields (1, 65535); table 0 alone is an"
     " image, numbered all the same; its rows past the end are black",
     ["claims 65535 colour tables, its colour-table block holds 1",
      "holds 32 of its 131070 bytes"]),
    ("3 colour tables, 1 in the block", tim(8, 1, 2, tables_field=3),
     ["bad000.bmp P4 4x2"], "the others would be the pixel block",
     ["claims 3 colour tables, its colour-table block holds 1"]),
    ("3 colour tables in the block, the file cut in the third",
     tim(9, 1, 2, tables=3, clut_length=12 + 1024 + 100, cut=20 + 1024 + 100),
     [], "the pixel block's size cannot be read: no image"),
    ("table 0 cut short, pixels readable", tim(9, 1, 1, clut_length=0, cut=40),
     ["bad.bmp P8 512x1"],
     "length 0 puts the pixel block at 8: table 0 ends early, its missing entries are zero",
     ["holds 20 of its 512 bytes"]),
    ("tables cut before the pixel block", tim(9, 2, 2, tables=2, cut=600), [],
     "the pixel block's size cannot be read: no image"),
    # Widths. A palette image without pixels gives the swatch of its table.
    ("width 0, 8-bit", tim(9, 0, 3), ["bad.bmp P8 256x256"], "the swatch", ["swatch"]),
    ("width 0, 16-bit", tim(2, 0, 3), [], "nothing to save"),
    ("width 1 unit, 4-bit", tim(8, 1, 2), ["bad.bmp P4 4x2"], "4 pixels"),
    ("width 1 unit, 16-bit", tim(2, 1, 2), ["bad.bmp RGB 1x2"], "1 pixel"),
    ("width 1024 units, 4-bit", tim(8, 1024, 2), ["bad.bmp P4 4096x2"],
     "4096 pixels, the widest"),
    ("width 1024 units, 8-bit", tim(9, 1024, 2), ["bad.bmp P8 2048x2"],
     "2048 pixels, the widest"),
    ("width 1024 units, 16-bit", tim(2, 1024, 2), ["bad.bmp RGB 1024x2"],
     "1024 pixels, the widest"),
    ("width 1025 units, 4-bit", tim(8, 1025, 2), [], "wider than the frame buffer: no image"),
    ("width 1025 units, 8-bit", tim(9, 1025, 2), [], "wider than the frame buffer: no image"),
    ("width 1025 units, 16-bit", tim(2, 1025, 2), [], "wider than the frame buffer: no image"),
    ("width 65535 units", tim(9, 65535, 1, cut=2000), [], "no image"),
    # Heights (unsigned 16-bit: never negative).
    ("height 0, 4-bit", tim(8, 2, 0), ["bad.bmp P4 256x16"], "the swatch", ["swatch"]),
    ("height 0, 16-bit", tim(2, 3, 0), [], "nothing to save"),
    ("0x0, 8 tables", tim(8, 0, 0, tables=8),
     ["bad%03d.bmp P4 256x16" % i for i in range(8)], "a palette file: a swatch a table",
     ["swatch"]),
    ("height 1, 8-bit", tim(9, 2, 1), ["bad.bmp P8 4x1"], "one row"),
    ("height 32768, 8-bit", tim(9, 1, 32768), ["bad.bmp P8 2x32768"],
     "a positive height, not -32768"),
    ("height 65535, 16-bit", tim(2, 1, 65535), ["bad.bmp RGB 1x65535"], "65535 rows"),
    ("height 65535, pixels missing", tim(8, 1, 65535, cut=20 + 32 + 12), ["bad.bmp P4 4x65535"],
     "all rows black, full size: 128 KiB of black is within the bound",
     ["holds 0 of its 131070 bytes"]),
    # Pixel data cut short: the rows a short read did not deliver are black,
    # up to 1 MiB (or as much as the file holds) of each image; an image
    # whose pixels are mostly missing gives no further tables.
    ("4-bit pixels cut short", tim(8, 2, 5, tables=2, cut=20 + 64 + 12 + 7),
     ["bad000.bmp P4 8x5"], "black; 13 of 20 bytes missing: table 1 gives no file",
     ["holds 7 of its 20 bytes", "further colour table gives no file"]),
    ("8-bit pixels cut short", tim(9, 3, 3, tables=2, cut=20 + 1024 + 12 + 9),
     ["bad000.bmp P8 6x3", "bad001.bmp P8 6x3"], "black; half missing: both tables",
     ["holds 9 of its 18 bytes"]),
    ("16-bit pixels cut short", tim(2, 3, 3, cut=20 + 5), ["bad.bmp RGB 3x3"], "black",
     ["holds 5 of its 18 bytes"]),
    ("16-bit, 2 MiB claimed, 1 KiB held", tim(2, 1024, 1024, cut=20 + 1024),
     ["bad.bmp RGB 1024x513"], "1 KiB held, 1 MiB of black: 513 rows of 2 KiB",
     ["holds 1024 of its 2097152 bytes", "only 513 of its 1024 rows"]),
    # A .tim gives its first image: what follows it is said, not read.
    ("a second image after the first", GOOD + tim(2, 1, 1), ["bad.bmp P8 6x2"],
     "the first image only", ["22 bytes after its image are not read (they begin with"
                              " another TIM image): a .tim file gives its first image only"
                              " (grelvo --scan finds every image in it)"]),
    ("a second image cut to its identifier", GOOD + tim(2, 1, 1)[:4], ["bad.bmp P8 6x2"],
     "said: it begins as an image does", ["4 bytes after its image are not read (they begin"]),
    # Bytes that cannot hold an image are a writer's padding: not said.
    ("19 bytes after the image", GOOD + seeded(19, 7), ["bad.bmp P8 6x2"],
     "fewer than a header: padding"),
    ("a CD sector of zero bytes after the image", GOOD + bytes(2048), ["bad.bmp P8 6x2"],
     "zero bytes up to 2048: padding"),
    ("20 bytes after the image", GOOD + seeded(20, 7), ["bad.bmp P8 6x2"],
     "a header's worth: said", ["20 bytes after its image are not read: a .tim"]),
    ("more zero bytes than a CD sector after the image", GOOD + bytes(2049),
     ["bad.bmp P8 6x2"], "more than padding: said", ["2049 bytes after its image"]),
]
# Every flags value 0 to 15: 2 and 10 (16-bit), 8 and 9 are read, the rest
# refused.
READ_FLAGS = {2: ["bad.bmp RGB 2x2"], 8: ["bad.bmp P4 8x2"], 9: ["bad.bmp P8 4x2"],
              10: ["bad.bmp RGB 2x2"]}
for value in range(16):
    SINGLE.append(("flags %d" % value, tim(value, 2, 2), READ_FLAGS.get(value, []),
                   "read" if value in READ_FLAGS else "refused: no image"))

SECTOR = 2048
FIRST = tim(8, 2, 2, seed=7)


def sector_pad(data, filler=0xEE):
    return data + bytes([filler]) * (-len(data) % SECTOR)


# Packs: label, the bytes of face.pac, the output files ("NAME KIND WxH at
# OFFSET"), whether the scan stops at a sector it cannot read (standard
# error then says where and why), why.
PACKS = [
    ("pack of 0 bytes", b"", [], True, "no header: no image"),
    ("pack of 2047 zero bytes", bytes(2047), [], True, "identifier wrong: no image"),
    ("pack of 2047 bytes, one image", FIRST + b"\xee" * (2047 - len(FIRST)),
     ["face000.bmp P4 8x2 at 0"], False,
     "the search after the image reads nothing"),
    ("identifier alone in a sector", sector_pad(FIRST) + sector_pad(b"\x10\0\0\0" + b"\xee" * 100)
     + FIRST, ["face000.bmp P4 8x2 at 0"], True,
     "taken for an image, refused (flags 0xEEEE): the scan ends, the image after it is not read"),
    ("identifier at the file's end", sector_pad(FIRST) + b"\x10\0\0\0",
     ["face000.bmp P4 8x2 at 0"], True,
     "the header read falls short: the scan ends"),
    ("identifier, flags 9, blocks past the end", sector_pad(FIRST) +
     sector_pad(tim(9, 2, 2, clut_length=0x7FFFFFF0)) + FIRST, ["face000.bmp P4 8x2 at 0"], True,
     "its pixel block cannot be read: the scan ends"),
    ("image whose blocks point backwards", sector_pad(FIRST) +
     sector_pad(tim(8, 2, 2, clut_length=0xFFFFF800)) + FIRST,
     ["face000.bmp P4 8x2 at 0", "face001.bmp P4 64x1 at 2048", "face002.bmp P4 8x2 at 4096"], False,
     "its pixel block is read at byte 16; the search moves on to the next sector"),
    ("pack cut inside its second image", sector_pad(FIRST) + tim(9, 4, 8, cut=20 + 512 + 12 + 10),
     ["face000.bmp P4 8x2 at 0", "face001.bmp P8 8x8 at 2048"], False,
     "its rows past the end are black, and standard error says so",
     ["image at offset 2048: cut short: the file holds 10 of its 64 bytes"]),
]


# Why no image: label, file name, bytes, the reason standard error gives.
REASONS = [
    ("empty", "x.tim", b"", "the file is empty"),
    ("short header", "x.tim", tim(2, 1, 1)[:7], "7 bytes, fewer than a TIM header's 20"),
    ("another identifier", "x.tim", tim(ident=0x11),
     "not a TIM image (it begins 11 00 00 00, not 10 00 00 00)"),
    ("24-bit", "x.tim", tim(3, 2, 2), "24-bit TIM images are read only by grelvo --scan"),
    ("4-bit without colour table", "x.tim", tim(0, 2, 2),
     "4-bit TIM images without a colour table are read only by grelvo --scan (with a grey "
     "ramp for their colours)"),
    ("8-bit without colour table", "x.tim", tim(1, 2, 2),
     "8-bit TIM images without a colour table are read only by grelvo --scan (with a grey "
     "ramp for their colours)"),
    ("mixed mode", "x.tim", tim(0x0048FE9C, 2, 2),
     "mixed-format TIM images are not read (their pixels have no one depth to be read at)"),
    ("pixel mode 5", "x.tim", tim(0x0048FE9D, 2, 2),
     "TIM flags 0x0048FE9D are not read (pixel mode 5, in bits 0-2, is no TIM mode grelvo"
     " reads: 0 and 1 with a colour table, 2; with --scan also 0 and 1 without one, and 3)"),
    ("16-bit without pixels", "x.tim", tim(2, 0, 5),
     "a 16-bit image without pixels (0x5): nothing to save"),
    ("rows too wide", "x.tim", tim(2, 1025, 2),
     "rows of 1025 16-bit units are wider than the 1024 grelvo reads"),
    ("pixel block past the end", "x.tim", tim(9, 2, 2, clut_length=100000),
     "its pixel block (offset 100008) lies past the end of the file"),
    ("pack stops at a 24-bit image", "face.pac", sector_pad(FIRST) + sector_pad(FIRST) +
     tim(3, 2, 2), "scan stopped at offset 4096: 24-bit TIM images are read only by grelvo --scan"),
    ("pack without an image", "face.pac", bytes(2047),
     "scan stopped at offset 0: not a TIM image (it begins 00 00 00 00, not 10 00 00 00)"),
]


class Malformed(TempFolder):
    def convert(self, folder, name, data):
        """Runs grelvo -c on name and zz.tim (a good file) in folder."""
        os.mkdir(self.path(folder))
        self.write(os.path.join(folder, name), data)
        self.write(os.path.join(folder, "zz.tim"), GOOD)
        return run(["-c", "*"], self.path(folder))

    def check_row(self, folder, result, name, expected, lines):
        """lines: a part of each line standard error gives about name, in
        order ("" for any text: why name gave no image, or why its scan
        stopped); nothing else is said."""
        self.assertEqual(result.stdout.decode(), console([name + "\n", "zz.tim\n"]))
        self.assertEqual(result.returncode, 0)
        errors = result.stderr.decode().splitlines()
        self.assertEqual(len(errors), len(lines), errors)
        for error, part in zip(errors, lines):
            self.assertTrue(error.startswith("grelvo: %s: " % name), errors)
            self.assertIn(part, error)
        expected = dict(expected)
        expected["zz.bmp"] = read_tim(GOOD).outputs[0]
        check_outputs(self, self.path(folder), expected)
        check_readers_open(self, self.path(folder))

    def test_single_files(self):
        for number, (label, data, files, why, *notes) in enumerate(SINGLE):
            with self.subTest(label, why=why):
                folder = "s%02d" % number
                result = self.convert(folder, "bad.tim", data)
                lines = notes[0] if notes else ([] if files else [""])
                self.check_row(folder, result, "bad.tim", literal_outputs(data, files), lines)

    def test_packs(self):
        for number, (label, data, files, stops, why, *notes) in enumerate(PACKS):
            with self.subTest(label, why=why):
                folder = "p%02d" % number
                result = self.convert(folder, "face.pac", data)
                self.check_row(folder, result, "face.pac", literal_outputs(data, files),
                               (notes[0] if notes else []) + ([""] if stops else []))

    def test_reasons(self):
        """Why a file or a pack image gave no image, as standard error
        says it."""
        for label, name, data, reason in REASONS:
            with self.subTest(label):
                folder = self.path("r-" + label.replace(" ", "_"))
                os.mkdir(folder)
                self.write(os.path.join(folder, name), data)
                result = run(["-c", name], folder)
                self.assertEqual(result.stderr.decode(), "grelvo: %s: %s\n" % (name, reason))
                self.assertEqual(result.returncode, 0)

    def test_shown_on_both_screens(self):
        """Every file of the table shown on the modelled PC-9821 and on the
        GA-1024 board without waiting (-k): the same lines, no output, no
        report from the sanitizers."""
        names = []
        for number, (_, data, *_) in enumerate(SINGLE):
            names.append("s%02d.tim" % number)
            self.write(names[-1], data)
        for machine in ("pc9821", "pc9821-ga"):
            with self.subTest(machine):
                result = run(["-k", "*.tim"], self.dir, env={"GRELVO_MACHINE": machine})
                self.assertEqual(result.stdout.decode(), console(n + "\n" for n in names))
                self.assertEqual(result.returncode, 0)
                said = [n for n, (_, _, files, _, *notes) in zip(names, SINGLE)
                        for _ in (notes[0] if notes else ([] if files else [""]))]
                self.assertEqual([e.split(":")[1].strip() for e in
                                  result.stderr.decode().splitlines()], said)
                self.assertEqual(self.bmp_files(), [])
        for number, (label, data, _, stops, _, *notes) in enumerate(PACKS):
            with self.subTest(label):
                folder = self.path("pack%02d" % number)
                self.write(os.path.join(folder, "face.pac"), data)
                result = run(["-k", "face.pac"], folder, env={"GRELVO_MACHINE": "pc9821-ga"})
                self.assertEqual(result.stdout.decode(), console(["face.pac\n"]))
                self.assertEqual(len(result.stderr.decode().splitlines()),
                                 int(stops) + len(notes[0] if notes else []))

    def test_tiny_file_claiming_a_huge_image(self):
        """A 548-byte file that claims 65535 rows of 2048 pixels and 65535
        colour tables, its colour-table block holding one: its pixels lie
        past the end of the file but for four bytes. It gives one file, not
        65535 of 134 MB each: the row it holds, then 1 MiB of black (512
        rows). Standard error says why."""
        data = tim(9, 1024, 65535, tables_field=65535, cut=20 + 512 + 12 + 4)
        self.assertEqual(len(data), 548)
        result = self.convert("huge", "bad.tim", data)
        self.assertEqual(result.stdout.decode(), console(["bad.tim\n", "zz.tim\n"]))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(sorted(os.listdir(self.path("huge"))),
                         ["bad.tim", "bad000.bmp", "zz.bmp", "zz.tim"])
        path = self.path("huge", "bad000.bmp")
        expected = literal_outputs(data, ["bad000.bmp P8 2048x513"])["bad000.bmp"]
        check_bmp(self, path, expected)
        self.assertEqual(os.path.getsize(path), 1078 + 2048 * 513)
        errors = result.stderr.decode().splitlines()
        self.assertEqual(len(errors), 3, errors)
        self.assertIn("holds 4 of its 134215680 bytes", errors[1])
        self.assertIn("only 513 of its 65535 rows", errors[2])

    def test_small_file_with_many_tables_of_a_missing_image(self):
        """A 4 KiB file whose colour-table block holds 120 tables of an
        image that lies almost wholly past its end: one file (1 MiB of
        black and what the file holds), not 120."""
        tables = 120
        data = tim(8, 1024, 4096, tables=tables, cut=4096)
        result = self.convert("many", "bad.tim", data)
        self.assertEqual(result.returncode, 0)
        made = sorted(n for n in os.listdir(self.path("many")) if n.startswith("bad"))
        self.assertEqual(made, ["bad.tim", "bad000.bmp"])
        self.assertLessEqual(os.path.getsize(self.path("many", "bad000.bmp")), 118 + (1 << 20) + 4096)
        self.assertIn("its 119 further colour tables give no file",
                      result.stderr.decode())


if __name__ == "__main__":
    main()
