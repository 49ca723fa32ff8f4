"""The search of any file (--scan) from outside, on the real TIM files of
the shared corpus: an ISO 9660 image of them made by genisoimage beside
executables, compressed and random data; the same image as raw 2,352-byte
sectors (Mode 1, and Mode 2 with Form 2 sectors between, read back by
bchunk); the images at odd 4-byte offsets among junk. Each must give every
image, each file byte for byte the one the image's own file gives alone,
and nothing else. Files that hold no image must give none."""

import glob
import gzip
import os
import random
import shutil
import subprocess

from grelvo_e2e import CORPUS_TIM, TempFolder, console, main, make_tim, needs_corpus, run

GENISOIMAGE = shutil.which("genisoimage")
BCHUNK = shutil.which("bchunk")
SECTOR, USER = 2352, 2048
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


def bcd(value):
    return (value // 10) << 4 | value % 10


def raw_sector(index, mode, data=b"", form2=False):
    """One raw sector: sync, address, mode; Mode 1 user data at 16, Mode 2
    a subheader and Form 1 user data at 24 (Form 2: 2,324 bytes at 24).
    EDC and ECC are left zero."""
    frame = index + 150
    head = SYNC + bytes((bcd(frame // 75 // 60), bcd(frame // 75 % 60), bcd(frame % 75), mode))
    if mode == 1:
        return head + data.ljust(USER, b"\0") + bytes(288)
    submode = 0x20 if form2 else 0x08
    sub = bytes((0, 0, submode, 0)) * 2
    if form2:
        return head + sub + data.ljust(2324, b"\0")[:2324] + bytes(4)
    return head + sub + data.ljust(USER, b"\0") + bytes(280)


def raw_image(iso, form2_every=0, form2_data=b""):
    """The raw image of an ISO image's sectors; with form2_every, a Form 2
    sector holding form2_data after every that many data sectors. Gives the
    image and the file offset of each user-data sector's first byte."""
    out, starts, index = bytearray(), [], 0
    mode = 2 if form2_every else 1
    for n in range(0, len(iso), USER):
        if form2_every and n and (n // USER) % form2_every == 0:
            out += raw_sector(index, 2, form2_data, form2=True)
            index += 1
        starts.append(len(out) + (16 if mode == 1 else 24))
        out += raw_sector(index, mode, iso[n:n + USER])
        index += 1
    return bytes(out), starts


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def random_bytes(count, seed):
    return random.Random(seed).randbytes(count)


def executables():
    """Machine code: the program itself and ls."""
    return [os.environ["GRELVO"], shutil.which("ls")]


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
        raw, starts = raw_image(iso)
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
        self.assertIn("disc.bin: a raw CD image (2352-byte sectors): searched the user data of "
                      "%d sectors" % len(starts), result.stderr.decode())

    def test_raw_mode2_image_passes_over_form2_sectors(self):
        iso = self.make_iso()
        # Form 2 sectors (a video or sound stream's) hold a whole image
        # that is not in the data: it must not be found.
        stray = make_tim(self.path("stray.tim"), "--flags", 8, "--width", 4, "--height", 8)
        os.remove(self.path("stray.tim"))
        raw, starts = raw_image(iso, form2_every=3, form2_data=stray)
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
        raw, _ = raw_image(read_bytes(self.path("disc.iso")), form2_every=4)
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

    def test_images_at_odd_boundaries_among_junk(self):
        junk = random.Random(2)
        data, places = bytearray(random_bytes(1004, 3)), {}
        for path in self.corpus:
            places[path] = len(data)
            data += read_bytes(path)
            data += random_bytes(-len(data) % 4 + 4 * junk.randrange(1, 300), len(data))
        # Boundaries 4 or 12 bytes past a multiple of 8 as often as not.
        self.assertTrue(any(at % 8 == 4 for at in places.values()))
        self.write("junk.dat", bytes(data))
        result, made = self.scan("junk.dat")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_files(made, self.expected("junk", places))


class NoImages(ScanCase):
    """Executables, compressed and random data hold no image."""

    def test_files_without_images(self):
        cases = {"grelvo": read_bytes(executables()[0]),
                 "ls": read_bytes(executables()[1]),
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
        data = first + bytes(-len(first) % 4) + cut[:-300]
        self.write("tail.dat", data)
        result = run(["--scan", "-c", "tail.dat"], self.dir)
        self.assertEqual(self.bmp_files(), ["tail_00000000.bmp"])
        at = len(first) + (-len(first) % 4)
        self.assertIn("grelvo: tail.dat: TIM image at offset %d (0x%X): cut short by the end "
                      "of the file: it needs %d bytes or more, the file holds %d from there; "
                      "not read\n" % (at, at, len(cut), len(cut) - 300),
                      result.stderr.decode())
        self.assertIn("tail.dat: 2 TIM images found, 1 of them not read", result.stderr.decode())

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


if __name__ == "__main__":
    main()
