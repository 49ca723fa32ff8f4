"""The search of any file (--scan) from outside, on the real TIM files of
the shared corpus: an ISO 9660 image of them made by genisoimage beside
executables, compressed and random data; the same image as raw 2,352-byte
sectors (Mode 1, and Mode 2 with Form 2 sectors between, read back by
bchunk; after a pregap and before plain data); the images at odd byte
offsets among junk. Each must give every image, each file byte for byte the
one the image's own file gives alone, and nothing else. Files that hold no
image must give none. Then the block lengths real writers leave, the list
(--list), floods of cut-short headers, and reads that fail or crawl (a
preloaded stand-in for the disk, tests/support/read_faults.cpp)."""

import glob
import gzip
import os
import random
import shutil
import signal
import struct
import subprocess
import time

from cd_sectors import SECTOR, USER, raw_image
from grelvo_e2e import (ABORT, CORPUS_TIM, GRELVO, TempFolder, console, main, make_pack, make_tim,
                        needs_corpus, read_bytes, read_faults, read_tim, run, run_env,
                        wait_stopped)

GENISOIMAGE = shutil.which("genisoimage")
BCHUNK = shutil.which("bchunk")


def random_bytes(count, seed):
    return random.Random(seed).randbytes(count)


def executables():
    """Machine code: the program itself and ls."""
    return [os.environ["GRELVO"], shutil.which("ls")]


def libraries():
    """Shared libraries of this machine the program runs on."""
    found = []
    for name in ("libc.so.6", "libstdc++.so.6", "libm.so.6"):
        for folder in ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib"):
            if os.path.exists(os.path.join(folder, name)):
                found.append(os.path.realpath(os.path.join(folder, name)))
                break
    return found


def stem(name):
    return os.path.splitext(name)[0]


class ScanCase(TempFolder):
    """Searches, and checks a search's files."""

    def scan(self, name, *options, folder="out"):
        out = self.path(folder)
        os.makedirs(out, exist_ok=True)
        result = run(["--scan"] + list(options) + ["-c", name, out], self.dir)
        made = {n: read_bytes(os.path.join(out, n)) for n in os.listdir(out)}
        return result, made

    def assert_files(self, made, want):
        self.assertEqual(sorted(made), sorted(want))
        for name in want:
            self.assertTrue(made[name] == want[name], name + ": not its own file's bytes")


class CorpusCase(ScanCase):
    """Runs grelvo on each corpus file alone once, for the files a search
    must give: as a .tim file is read, or, for the 24-bit files that only a
    search reads, searched alone."""

    alone = None  # {corpus path: {output name: bytes}}

    @classmethod
    def setUpClass(cls):
        cls.corpus = sorted(glob.glob(os.path.join(CORPUS_TIM, "*.tim")))
        cls.alone = {}
        folder = "/tmp/grelvo-e2e-alone-%d" % os.getpid()
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        try:
            result = run(["-c", os.path.join(CORPUS_TIM, "*.tim"), folder], folder)
            assert result.returncode == 0, result
            made = os.listdir(folder)
            for path in cls.corpus:
                base = stem(os.path.basename(path))
                cls.alone[path] = {
                    n: read_bytes(os.path.join(folder, n)) for n in made
                    if n == base + ".bmp" or (n.startswith(base) and n[len(base):-4].isdigit())}
            unread = [p for p in cls.corpus if not cls.alone[p]]
            cls.read_by_search_only = unread
            searched = os.path.join(folder, "searched")
            os.makedirs(searched)
            result = run(["--scan", "-c"] + unread + [searched], folder)
            assert result.returncode == 0, result
            for path in unread:
                base = stem(os.path.basename(path))
                cls.alone[path] = {base + ".bmp": read_bytes(
                    os.path.join(searched, base + "_00000000.bmp"))}
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def expected(self, name_stem, placed):
        """{output name: bytes} for corpus files placed at file offsets
        ({corpus path: offset}): each of its own files under the found
        image's name."""
        want = {}
        for path, offset in placed.items():
            base = stem(os.path.basename(path))
            for name, data in self.alone[path].items():
                table = name[len(base):-4]
                suffix = "_%d" % int(table) if table and int(table) > 0 else ""
                want["%s_%08X%s.bmp" % (name_stem, offset, suffix)] = data
        return want


@needs_corpus
class CorpusInDiscImages(CorpusCase):
    """The corpus on a disc image made by a tool we did not write."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not GENISOIMAGE:
            raise AssertionError("genisoimage is missing (tools/install-deps.sh test)")

    def make_iso(self, with_images=True):
        tree = self.path("tree")
        os.makedirs(os.path.join(tree, "bin"))
        if with_images:
            os.makedirs(os.path.join(tree, "tim"))
            for path in self.corpus:
                shutil.copy(path, os.path.join(tree, "tim"))
        for path in executables():
            shutil.copy(path, os.path.join(tree, "bin"))
        with open(os.path.join(tree, "random.dat"), "wb") as f:
            f.write(random_bytes(1 << 20, 1))
        with open(os.path.join(tree, "corpus.gz"), "wb") as f:
            f.write(gzip.compress(b"".join(read_bytes(p) for p in self.corpus)))
        iso = self.path("disc.iso")
        subprocess.run([GENISOIMAGE, "-quiet", "-R", "-J", "-V", "GRELVO", "-o", iso, tree],
                       check=True)
        shutil.rmtree(tree)
        return read_bytes(iso)

    def placed(self, data, offset_of=lambda at: at):
        """Where each corpus file lies in data (genisoimage stores each
        file whole, on a sector of its own)."""
        places = {}
        for path in self.corpus:
            tim = read_bytes(path)
            at = data.find(tim)
            self.assertGreaterEqual(at, 0, path)
            places[path] = offset_of(at)
        return places

    def check_corpus_found(self, result, made, name_stem, places):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(), console([name_stem + self.ext + "\n"]))
        self.assert_files(made, self.expected(name_stem, places))
        errors = result.stderr.decode()
        # Every image is said with its place, and read: the two 24-bit ones
        # too.
        for path, offset in places.items():
            self.assertIn("TIM image at offset %d (0x%X): " % (offset, offset), errors, path)
        self.assertEqual(errors.count("): 24-bit, "), 2)
        self.assertEqual([os.path.basename(p) for p in self.read_by_search_only],
                         ["nlh_bace.tim", "psn_rgb.tim"])
        self.assertIn(": %d TIM images found\n" % len(self.corpus), errors)

    def test_iso_image(self):
        iso = self.make_iso()
        self.ext = ".iso"
        result, made = self.scan("disc.iso")
        self.check_corpus_found(result, made, "disc", self.placed(iso))

    def test_raw_mode1_image_as_bchunk_reads_it(self):
        iso = self.make_iso()
        raw, starts = raw_image(iso, mode=1, sealed=False)
        self.write("disc.bin", raw)
        if not BCHUNK:
            raise AssertionError("bchunk is missing (tools/install-deps.sh test)")
        # The raw image is one a real tool reads back into the ISO image.
        self.write("disc.cue", b'FILE "disc.bin" BINARY\n  TRACK 01 MODE1/2352\n'
                               b'    INDEX 01 00:00:00\n')
        subprocess.run([BCHUNK, "disc.bin", "disc.cue", "back"], cwd=self.dir, check=True,
                       capture_output=True)
        self.assertTrue(read_bytes(self.path("back01.iso")) == iso)
        os.remove(self.path("disc.iso"))
        os.remove(self.path("back01.iso"))
        self.ext = ".bin"
        result, made = self.scan("disc.bin")
        places = self.placed(iso, lambda at: starts[at // USER] + at % USER)
        self.check_corpus_found(result, made, "disc", places)
        self.assertIn("disc.bin: a raw CD image (2352-byte sectors, each found by its sync "
                      "pattern): searched the user data of %d sectors" % len(starts),
                      result.stderr.decode())

    def test_raw_sectors_after_a_pregap_and_before_plain_data(self):
        """A zero pregap sector, the disc's raw sectors, then the same
        disc's plain sectors: each part read as it is, every image found
        twice."""
        iso = self.make_iso()
        raw, starts = raw_image(iso, mode=1, sealed=False)
        pregap = bytes(SECTOR)
        self.write("disc.bin", pregap + raw + iso)
        os.remove(self.path("disc.iso"))
        result, made = self.scan("disc.bin")
        self.assertEqual(result.returncode, 0, result.stderr)
        want = self.expected("disc", self.placed(
            iso, lambda at: len(pregap) + starts[at // USER] + at % USER))
        want.update(self.expected("disc", self.placed(iso, lambda at: len(pregap) + len(raw) + at)))
        self.assert_files(made, want)
        self.assertIn("disc.bin: and %d bytes outside its raw sectors, in 2 stretches, searched "
                      "as they are\n" % (len(pregap) + len(iso)), result.stderr.decode())

    def test_raw_mode2_image_passes_over_form2_sectors(self):
        iso = self.make_iso()
        # Form 2 sectors (a video or sound stream's) hold a whole image
        # that is not in the data: it must not be found.
        stray = make_tim(self.path("stray.tim"), "--flags", 8, "--width", 4, "--height", 8)
        os.remove(self.path("stray.tim"))
        raw, starts = raw_image(iso, form2_every=3, form2_data=stray, sealed=False)
        self.write("disc.bin", raw)
        os.remove(self.path("disc.iso"))
        self.ext = ".bin"
        result, made = self.scan("disc.bin")
        self.check_corpus_found(result, made, "disc",
                                self.placed(iso, lambda at: starts[at // USER] + at % USER))
        self.assertIn("; %d passed over" % (len(raw) // SECTOR - len(starts)),
                      result.stderr.decode())

    def test_disc_without_images_gives_none(self):
        self.make_iso(with_images=False)
        raw, _ = raw_image(read_bytes(self.path("disc.iso")), form2_every=4, sealed=False)
        self.write("disc.bin", raw)
        for name in ("disc.iso", "disc.bin"):
            with self.subTest(name):
                result, made = self.scan(name, folder="out-" + name)
                self.assertEqual(made, {})
                self.assertEqual(result.returncode, 0)
                self.assertIn("%s: no TIM image found\n" % name, result.stderr.decode())
                self.assertNotIn("TIM image at", result.stderr.decode())


@needs_corpus
class CorpusAmongJunk(CorpusCase):

    def junk_file(self):
        """The corpus among random junk, at every remainder of 4."""
        junk = random.Random(2)
        data, places = bytearray(random_bytes(1003, 3)), {}
        for path in self.corpus:
            places[path] = len(data)
            data += read_bytes(path)
            data += random_bytes(junk.randrange(1, 1200), len(data))
        self.assertEqual({at % 4 for at in places.values()}, {0, 1, 2, 3})
        self.write("junk.dat", bytes(data))
        return places

    def test_images_at_any_byte_among_junk(self):
        places = self.junk_file()
        result, made = self.scan("junk.dat")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_files(made, self.expected("junk", places))

    def test_the_list_names_exactly_the_files_a_search_writes(self):
        """--list: one line for each image --scan -c saves (its tables one
        file each), the 24-bit ones too; the fields as our own reading of
        each file gives them; nothing else on standard output."""
        places = self.junk_file()
        result, made = self.scan("junk.dat")
        listed = run(["--list", "junk.dat"], self.dir)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        lines = [line.split("\t") for line in listed.stdout.decode().splitlines()]
        images = [f for f in lines if f[0] == "image"]
        refused = [f for f in lines if f[0] == "refused"]
        self.assertEqual(len(images) + len(refused), len(lines), "only list lines")
        files = set()
        for f in images:
            self.assertEqual(len(f), 13, f)
            offset, tables = int(f[2]), int(f[6])
            files |= {"junk_%08X%s.bmp" % (offset, "_%d" % t if t else "")
                      for t in range(max(tables, 1))}
        self.assertEqual(files, set(made))
        by_offset = {at: path for path, at in places.items()}
        depths = {0: "4", 1: "8", 2: "16", 3: "24"}
        for f in images:
            path = by_offset[int(f[2])]
            tim = read_bytes(path)
            own = read_tim(tim, every_depth=True)
            self.assertEqual(f[1], "junk.dat")
            self.assertEqual(f[3], depths[struct.unpack_from("<I", tim, 4)[0] & 7], path)
            self.assertEqual((int(f[4]), int(f[5])), (own.outputs[0].width,
                                                      own.outputs[0].height), path)
            self.assertEqual(int(f[11]), len(tim), path)
            self.assertEqual(f[12], "-", path)
        self.assertEqual(refused, [])
        self.assertEqual(sorted(f[3] for f in images).count("24"), 2)


@needs_corpus
class CorpusPacks(ScanCase):
    """The corpus's packs: the search gives every file the pack's own
    reading gives, byte for byte (and more: it does not stop at a 24-bit
    image)."""

    def test_the_search_gives_what_the_pack_gives(self):
        packs = os.path.join(os.path.dirname(CORPUS_TIM), "packs")
        for name in sorted(n for n in os.listdir(packs) if n.endswith(".pac")):
            with self.subTest(name):
                folder = self.path("read-" + name)
                os.makedirs(folder)
                shutil.copy(os.path.join(packs, name), os.path.join(folder, "face.pac"))
                self.assertEqual(run(["-c", "face.pac", "."], folder).returncode, 0)
                read = sorted(read_bytes(os.path.join(folder, n))
                              for n in os.listdir(folder) if n.endswith(".bmp"))
                self.assertTrue(read)
                result, made = self.scan(os.path.join(packs, name), folder="out-" + name)
                self.assertEqual(result.returncode, 0, result.stderr)
                found = sorted(made.values())
                for data in read:
                    self.assertIn(data, found)
                    found.remove(data)


@needs_corpus
class CorpusInArchives(CorpusCase):
    """Containers whose heads put the data off the 4-byte grid: a stored
    zip (Python's zipfile), a static library (binutils' ar), and a PsyQ
    CPE file (its 9-byte load records: type 1, address, length)."""

    def test_every_image_of_a_stored_zip_and_a_library(self):
        import zipfile
        names = []
        for path in self.corpus:
            shutil.copy(path, self.dir)
            names.append(os.path.basename(path))
        with zipfile.ZipFile(self.path("tims.zip"), "w", zipfile.ZIP_STORED) as z:
            for name in names:
                z.write(self.path(name), name)
        ar = shutil.which("ar")
        if not ar:
            raise AssertionError("ar is missing (binutils)")
        subprocess.run([ar, "rcS", "libtims.a"] + names, cwd=self.dir, check=True)
        cpe = bytearray(b"CPE\x01")
        for i, name in enumerate(names):
            data = read_bytes(self.path(name))
            cpe += struct.pack("<BII", 1, 0x80010000 + 0x10000 * i, len(data)) + data
        self.write("game.cpe", bytes(cpe + b"\x00"))
        for name in names:
            os.remove(self.path(name))
        for container, stem_name in (("tims.zip", "tims"), ("libtims.a", "libtims"),
                                     ("game.cpe", "game")):
            with self.subTest(container):
                data = read_bytes(self.path(container))
                places = {p: data.find(read_bytes(p)) for p in self.corpus}
                self.assertTrue(all(at >= 0 for at in places.values()))
                if not container.endswith(".a"):  # their heads shift the data
                    self.assertGreater(len({at % 4 for at in places.values()}), 1)
                result, made = self.scan(container, folder="out-" + stem_name)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assert_files(made, self.expected(stem_name, places))


class NoImages(ScanCase):
    """Executables, compressed and random data hold no image."""

    def test_files_without_images(self):
        cases = {"grelvo": read_bytes(executables()[0]),
                 "ls": read_bytes(executables()[1]),
                 "libraries": b"".join(read_bytes(p) for p in libraries()),
                 "random.dat": random_bytes(4 << 20, 4),
                 "zeros.dat": bytes(1 << 20),
                 "programs.gz": gzip.compress(b"".join(read_bytes(p)
                                                       for p in executables()))}
        for name, data in cases.items():
            self.write(name, data)
        out = self.path("out")
        os.makedirs(out)
        result = run(["--scan", "-c", "*", out], self.dir)
        self.assertEqual(os.listdir(out), [])
        names = sorted(n for n in os.listdir(self.dir) if n != "out")
        self.assertEqual(result.stdout.decode(), console([n + "\n" for n in names]))
        for name in cases:
            self.assertIn("%s: no TIM image found\n" % name, result.stderr.decode())


class FoundImages(ScanCase):
    """Made files: what is not read, names, shown runs."""

    def image(self, name, *options):
        data = make_tim(self.path(name), *options)
        os.remove(self.path(name))
        return data

    def test_cut_short_is_reported_not_shown(self):
        first = self.image("a.tim", "--flags", 9, "--width", 3, "--height", 4, "--seed", 1)
        cut = self.image("b.tim", "--flags", 2, "--width", 40, "--height", 40, "--seed", 2)
        data = first + bytes(3) + cut[:-300]
        self.write("tail.dat", data)
        result = run(["--scan", "-c", "tail.dat"], self.dir)
        self.assertEqual(self.bmp_files(), ["tail_00000000.bmp"])
        at = len(first) + 3
        self.assertIn("grelvo: tail.dat: TIM header at offset %d (0x%X): cut short by the end "
                      "of the file: its image needs %d bytes or more, the file holds %d from "
                      "there; not taken\n" % (at, at, len(cut), len(cut) - 300),
                      result.stderr.decode())
        self.assertIn("tail.dat: 1 TIM image found\ngrelvo: tail.dat: 1 candidate passed over",
                      result.stderr.decode())

    def test_a_flood_of_cut_short_headers_is_counted_not_found(self):
        """Overlapping headers, one every 20 bytes, each claiming a 1 MiB
        image: none is found, the notes stop at 20, the count says the
        rest."""
        head = struct.pack("<IIIHHHH", 0x10, 2, 12 + 2 * 1024 * 512, 0, 0, 1024, 512)
        self.write("flood.bin", head * 52428 + bytes(16))
        result = run(["--scan", "-c", "flood.bin"], self.dir)
        errors = result.stderr.decode().splitlines()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.bmp_files(), [])
        self.assertEqual(sum("cut short by the end of the file" in e for e in errors), 20)
        self.assertEqual(errors[-2:], [
            "grelvo: flood.bin: no TIM image found",
            "grelvo: flood.bin: 52428 candidates passed over (headers that do not hold "
            "together, or that the end of the file cuts short); 52408 more notes on them and on "
            "lengths not said past the first 20 (grelvo --list lists every one)"])
        self.assertEqual(len(errors), 22)

    def test_several_tables_and_names_kept_apart(self):
        """An image with three tables gives three files; game.bin and
        game.iso with an image at the same offset keep their names apart."""
        tim = self.image("m.tim", "--flags", 8, "--width", 2, "--height", 2, "--cluts", 3)
        self.write("game.bin", bytes(8) + tim)
        self.write("game.iso", bytes(8) + tim)
        result = run(["--scan", "-c", "game.*"], self.dir)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.bmp_files(), sorted(
            ["game_00000008.bmp", "game_00000008_1.bmp", "game_00000008_2.bmp",
             "game.iso_00000008.bmp", "game.iso_00000008_1.bmp", "game.iso_00000008_2.bmp"]))

    def test_shown_run_saves_on_s(self):
        """Shown on the modelled PC-9821 as a pack's images are, each
        saved on S, the same files as a converter run's: a 24-bit image,
        an odd number of pixels wide, too."""
        a = self.image("a.tim", "--flags", 8, "--width", 4, "--height", 6, "--cluts", 2)
        b = self.image("b.tim", "--flags", 2, "--width", 5, "--height", 3)
        c = self.image("c.tim", "--flags", 3, "--width", 11, "--height", 3)
        b_at = 12 + len(a) + (-len(a) % 4)
        c_at = b_at + len(b) + (-len(b) % 4)
        self.write("pair.bin", bytes(12) + a + bytes(-len(a) % 4) + b + bytes(-len(b) % 4) + c)
        os.makedirs(self.path("conv"))
        run(["--scan", "-c", "pair.bin", "conv"], self.dir)
        shown = run(["--scan", "-b", "pair.bin"], self.dir, env={"GRELVO_MACHINE": "pc9821"},
                    stdin=b"s ss")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        # Table 0 and table 1 of a, then b and c: S, a space (not saved), S, S.
        self.assertEqual(self.bmp_files(), ["pair_0000000C.bmp", "pair_%08X.bmp" % b_at,
                                            "pair_%08X.bmp" % c_at])
        for name in self.bmp_files():
            self.assertTrue(read_bytes(self.path(name)) ==
                            read_bytes(self.path("conv", name)), name)
        self.assertEqual(shown.stderr.decode().count("grelvo: saved ./pair_"), 3)

    def test_without_scan_nothing_changes(self):
        tim = self.image("a.tim", "--flags", 9, "--width", 2, "--height", 2)
        self.write("data.bin", tim)
        result = run(["-c", "data.bin"], self.dir)
        self.assertEqual(result.stdout.decode(), console(["data.bin\t未対応のフォーマットです.\n"]))
        self.assertEqual(self.bmp_files(), [])

    def test_long_options_without_a_name(self):
        for args in (["--scan"], ["--png", "--scan"], ["--scan", "-c"]):
            with self.subTest(args):
                result = run(args, self.dir)
                self.assertEqual(result.returncode, 1)
                self.assertIn("no file pattern after the option", result.stderr.decode())


def tim_bytes(flags, pixel, table=None, pixel_length=None, table_fields=None, pad=0,
              pixel_pad=0, seed=1):
    """A TIM image: pixel (w units, h rows) and, for flags with bit 3, a
    colour-table block of table (entries, tables); each block's length as
    the format gives it unless said (pad: that many bytes of padding after
    the tables, counted in the length; pixel_pad the same for the pixels;
    table_fields: the entries and count fields as written)."""
    rng = random.Random(seed)
    out = struct.pack("<II", 0x10, flags)
    if table:
        entries, count = table
        data = rng.randbytes(2 * entries * count) + bytes(pad)
        fields = table_fields if table_fields is not None else table
        out += struct.pack("<IHHHH", 12 + len(data), 0, 480, *fields) + data
    w, h = pixel
    data = rng.randbytes(2 * w * h) + bytes(pixel_pad)
    length = pixel_length if pixel_length is not None else 12 + len(data)
    return out + struct.pack("<IHHHH", length, 320, 0, w, h) + data


# The block lengths real writers leave, each found as the reader reads its
# file, with the note standard error gives and the list's word for it.
LENGTH_FORMS = [
    ("the head left out of the pixel block's length",
     tim_bytes(2, (37, 33), pixel_length=2 * 37 * 33),
     "its pixel block's length is 2442: 2 x width x height, without the block's 12-byte head "
     "(the format says 2454); read by its width and height", "pixel-headless=2442"),
    ("a junk pixel length after an exact 4-bit table",
     tim_bytes(8, (8, 16), (16, 1), pixel_length=28),
     "its pixel block's length is 28, not the format's 268; its colour-table block is exact, "
     "so the pixels are read by their width and height", "pixel-length=28"),
    ("a junk pixel length after an exact 8-bit table of two",
     tim_bytes(9, (32, 32), (256, 2), pixel_length=268),
     "its pixel block's length is 268, not the format's 2060", "pixel-length=268"),
    ("entries and count 0, the length a 256-colour table's",
     tim_bytes(9, (20, 10), (256, 1), table_fields=(0, 0)),
     "its colour-table block gives 0 entries and 0 tables; its length, 524, holds 1 table: "
     "read as the PlayStation reads it", "table-count-0=524"),
    ("a colour-table block padded by 4 bytes",
     tim_bytes(8, (6, 5), (16, 1), pad=4),
     "its colour-table block's length is 48, 4 bytes more than the format's 12 + 2 x entries "
     "x tables = 44 (padding)", "table-padded=48"),
    ("a pixel block padded by 2 bytes",
     tim_bytes(2, (5, 3), pixel_pad=2),
     "its pixel block's length is 44, 2 bytes more than the format's 12 + 2 x width x height "
     "= 42 (padding)", "pixel-padded=44"),
    ("a palette image: two tables and no pixels",
     tim_bytes(9, (0, 0), (256, 2)), None, "-"),
]


class WritersLengths(ScanCase):
    """Each length form among junk at an odd offset, and in a pack."""

    def own_files(self, index, tim):
        """The files the reader makes of the image as a file of its own, by
        table: {0: bytes, 1: bytes, ...}."""
        folder = self.path("own%d" % index)
        os.makedirs(folder)
        self.write("own%d/f.tim" % index, tim)
        result = run(["-c", "f.tim", "."], folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        names = sorted(n for n in os.listdir(folder) if n.endswith(".bmp"))
        self.assertTrue(names, "the reader reads it")
        return {i: read_bytes(os.path.join(folder, n)) for i, n in enumerate(names)}

    def test_each_form_is_found_as_the_reader_reads_it(self):
        data, places = bytearray(random_bytes(5, 80)), []
        for i, (what, tim, note, word) in enumerate(LENGTH_FORMS):
            places.append(len(data))
            data += tim + random_bytes(3 + 2 * i, 81 + i)
        self.write("forms.bin", bytes(data))
        result, made = self.scan("forms.bin")
        self.assertEqual(result.returncode, 0, result.stderr)
        errors = result.stderr.decode()
        want = {}
        for i, (what, tim, note, word) in enumerate(LENGTH_FORMS):
            at = places[i]
            for table, own in self.own_files(i, tim).items():
                want["forms_%08X%s.bmp" % (at, "_%d" % table if table else "")] = own
            if note:
                self.assertIn("grelvo: forms.bin: TIM image at offset %d (0x%X): %s" % (
                    at, at, note), errors, what)
        self.assert_files(made, want)
        listed = run(["--list", "forms.bin"], self.dir)
        words = {int(f[2]): f[12] for f in (line.split("\t")
                                            for line in listed.stdout.decode().splitlines())
                 if f[0] == "image"}
        self.assertEqual(words, {places[i]: form[3] for i, form in enumerate(LENGTH_FORMS)})

    def test_a_pack_of_them_gives_as_many_images_with_the_search(self):
        tims = []
        for i, form in enumerate(LENGTH_FORMS):
            self.write("p%d.tim" % i, form[1])
            tims.append(self.path("p%d.tim" % i))
        make_pack(self.path("face.pac"), tims)
        os.makedirs(self.path("read"))
        run(["-c", "face.pac", "read"], self.dir)
        result, made = self.scan("face.pac")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(made), len(os.listdir(self.path("read"))))
        self.assertEqual(sorted(made.values()),
                         sorted(read_bytes(self.path("read", n))
                                for n in os.listdir(self.path("read"))))


class FailingAndSlowReads(ScanCase):
    """Reads that fail or crawl, through the preloaded stand-in."""

    def faulty(self, name, **faults):
        return read_faults(name, **faults)

    def test_a_read_error_keeps_what_was_found_and_fails_the_run(self):
        """An EIO at the 40th read of a 21 MiB file of 20 images: those that
        end before it are saved, standard error says where and why, the
        run ends with 1 and goes on to the next file."""
        data, images = bytearray(), []
        for i in range(20):
            data += random_bytes(1 << 20, 90 + i)
            tim = tim_bytes(2, (64, 32), seed=i)
            images.append((len(data), len(tim)))
            data += tim
        self.write("big.bin", bytes(data))
        self.write("next.bin", tim_bytes(2, (3, 3)))
        os.makedirs(self.path("out"))
        result = run(["--scan", "-c", "*.bin", "out"], self.dir,
                     env=self.faulty("big.bin", eio_at=40))
        self.assertEqual(result.returncode, 1)
        errors = result.stderr.decode()
        line = [e for e in errors.splitlines() if "read error" in e]
        self.assertEqual(len(line), 1, errors)
        self.assertRegex(line[0], r"^grelvo: big\.bin: read error at offset \d+: Input/output "
                                  r"error; the search ends here")
        stop = int(line[0].split("offset ")[1].split(":")[0])
        self.assertLess(stop, len(data))
        saved = {"big_%08X.bmp" % at for at, length in images if at + length <= stop}
        self.assertGreater(len(saved), 0)
        self.assertEqual(set(os.listdir(self.path("out"))), saved | {"next_00000000.bmp"})

    def test_an_unreadable_file_of_the_system(self):
        result = run(["--scan", "-c", "/proc/self/mem", "."], self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn("grelvo: /proc/self/mem: read error at offset 0: Input/output error",
                      result.stderr.decode())

    def test_ctrl_c_during_a_slow_search_is_acted_on_at_once(self):
        """The file read at 1 MiB a second, each read as long as a drive's,
        signals or not: once the search has read 256 KiB, SIGINT ends the
        run after at most half a second's reading, by the signal."""
        rate = 1 << 20
        self.write("slow.bin", random_bytes(48 << 20, 95))
        log = self.path("delivered")
        env = self.faulty("slow.bin", rate=rate, log=log)
        process = subprocess.Popen([GRELVO, "--scan", "-c", "slow.bin", "."], cwd=self.dir,
                                   env=run_env(env), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is None and process.kill())

        def delivered():
            try:
                with open(log) as f:
                    return int(f.read() or 0)
            except (OSError, ValueError):
                return 0
        deadline = time.time() + 120
        while delivered() < 256 << 10 and process.poll() is None and time.time() < deadline:
            time.sleep(0.01)
        self.assertIsNone(process.poll(), "the search ended before the signal")
        # Stopped while the count is taken and the signal sent, the program
        # reads nothing meanwhile, however long a busy machine keeps the
        # test from sending it: what it reads after the count is what it
        # reads once it has the signal.
        process.send_signal(signal.SIGSTOP)
        wait_stopped(process)
        before = delivered()
        process.send_signal(signal.SIGINT)
        process.send_signal(signal.SIGCONT)
        out, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, -signal.SIGINT, err)
        self.assertEqual(out.decode(), console(["slow.bin" + ABORT + "\n"], ""))
        self.assertLessEqual(delivered() - before, rate // 2)

    def test_a_value_the_alignment_does_not_take(self):
        result = run(["--scan-align=3", "-c", "x"], self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn("grelvo: --scan-align=3: not a value the option takes", result.stderr.decode())


if __name__ == "__main__":
    main()
