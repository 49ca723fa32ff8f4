"""tools/release.sh as a user gets what it writes. Two scratch clones of
this repository's last commit, in folders of different names and depths,
each run the release, one after the other; then every artifact is opened
with the tool its user has:

- the two runs give the same SHA256SUMS, and sha256sum -c checks them;
- lhasa (an extractor we did not write) opens GRELVO.LZH: GRELVO.COM is the
  DOS build's, byte for byte; GRELVO.DOC is Shift-JIS Japanese with CR LF
  line ends quoting the messages GRELVO.COM holds; README.TXT is ASCII;
- GRELVO.HDM is a PC-98 2HD image (its boot sector read with struct and by
  mtools' minfo), holding the same files (mdir, mcopy) with the commit's
  date; mounted as drive A: in DOSBox-X with machine=pc98, A:\\GRELVO.COM
  writes the BMP files of the packaged Linux program, byte for byte;
- the web zip, unpacked into an empty folder and served by a plain static
  server, converts in headless Chromium into the packaged Linux program's
  BMP files;
- the .deb holds the program and its manual page, and reports the version.

The clones are of HEAD: changes not committed are not in them (the DOS
build compared with is the working tree's, so it must match HEAD)."""

import glob
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

from dosbox_e2e import DOS_BUILD, bmp_files, lf_lines, read_log, read_status
from grelvo_e2e import (ABORT, BANNER, CANNOT_CREATE, CANNOT_WRITE, DIR_NOT_FOUND, UNSUPPORTED,
                        USAGE, VERSION, main, make_pack, make_tim, run_env)

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NUMBER = VERSION.split()[1]
DOS_FILES = ["GRELVO.COM", "GRELVO.DOC", "README.TXT"]
RELEASE_LIMIT = 1000  # seconds for one release run
FLOPPY_SIZE = 1261568

# Every console text GRELVO.COM prints, as GRELVO.DOC must quote it.
CANNOT_READ_INPUT = "\n入力ﾌｧｲﾙが参照できません."
JAPANESE_TEXTS = [BANNER, DIR_NOT_FOUND, UNSUPPORTED, ABORT, CANNOT_CREATE, CANNOT_WRITE,
                  CANNOT_READ_INPUT]
START_UP_TEXTS = ["grelvo needs an 80386 or later processor.",
                  "grelvo needs 64 KB of free memory."]
DOC_SECTIONS = ["概要", "動作環境", "起動方法", "オプション", "キー操作", "メッセージ",
                "出力ファイル", "注意事項", "著作権・ライセンス", "履歴"]

# The files both the DOS program and the page convert: 4-bit with two
# colour tables, 8-bit, 16-bit (wider than the screen), and a pack of them.
MADE = [("CLUT4.TIM", ("--flags", 8, "--width", 25, "--height", 30, "--cluts", 2, "--seed", 7)),
        ("PAL8.TIM", ("--flags", 9, "--width", 40, "--height", 20, "--seed", 8)),
        ("TRUE16.TIM", ("--flags", 2, "--width", 700, "--height", 9, "--seed", 9))]


def command(*args, **options):
    return subprocess.run(list(args), capture_output=True, check=True, timeout=600, **options)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_inputs(folder):
    os.makedirs(folder)
    for name, options in MADE:
        make_tim(os.path.join(folder, name), *options)
    make_pack(os.path.join(folder, "FACE.PAC"), [os.path.join(folder, n) for n, _ in MADE])


def dos_stamp(epoch):
    """A time as DOS keeps it (date in the high half, 2-second steps), in UTC."""
    t = time.gmtime(epoch)
    return ((t.tm_year - 1980) << 25 | t.tm_mon << 21 | t.tm_mday << 16 |
            t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec // 2)


def lzh_headers(data):
    """The level-0 and level-1 headers of an LHA archive: (name, method,
    level, DOS time stamp) each."""
    headers, at = [], 0
    while at < len(data) and data[at] != 0:
        size, method = data[at], data[at + 2:at + 7].decode("ascii")
        packed, _, stamp = struct.unpack_from("<III", data, at + 7)
        level, length = data[at + 20], data[at + 21]
        headers.append((data[at + 22:at + 22 + length].decode("ascii"), method, level, stamp))
        at += 2 + size + packed  # at level 1 the packed size counts the extended headers
    return headers


def mtools(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLSRC="/dev/null", TZ="UTC")
    return command(*args, env=env).stdout.decode()


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("git", "lhasa", "mdir", "minfo", "mcopy", "dpkg-deb", "sha256sum"):
            if not shutil.which(tool):
                raise AssertionError(tool + " is not installed (tools/install-deps.sh test)")
        cls.root = tempfile.mkdtemp(prefix="grelvo-release-")
        cls.addClassCleanup(shutil.rmtree, cls.root, ignore_errors=True)
        head = command("git", "-C", SOURCE, "rev-parse", "HEAD").stdout.decode().strip()
        cls.epoch = int(command("git", "-C", SOURCE, "log", "-1", "--format=%ct", head)
                        .stdout)
        clones = [os.path.join(cls.root, "one", "grelvo"),
                  os.path.join(cls.root, "a-second-clone", "deeper", "g")]
        env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "TZ")}
        # One run after the other, so that a date taken from the clock
        # rather than the commit differs between them.
        for clone in clones:
            command("git", "clone", "-q", "--no-hardlinks", SOURCE, clone)
            command("git", "-C", clone, "checkout", "-q", "--detach", head)
            started = time.monotonic()
            result = subprocess.run([os.path.join(clone, "tools", "release.sh")], cwd=clone,
                                    env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=RELEASE_LIMIT)
            if result.returncode != 0:
                raise AssertionError("tools/release.sh failed:\n" + result.stdout.decode())
            print("a release run: %.0f s" % (time.monotonic() - started), file=sys.stderr)
        cls.dist, cls.other = [os.path.join(c, "dist") for c in clones]
        architecture = command("dpkg", "--print-architecture").stdout.decode().strip()
        cls.names = {"deb": "grelvo_%s_%s.deb" % (NUMBER, architecture),
                     "web": "grelvo-%s-web.zip" % NUMBER, "lzh": "GRELVO.LZH",
                     "hdm": "GRELVO.HDM"}
        # The packaged Linux program: what the DOS program and the page
        # must agree with.
        unpacked = os.path.join(cls.root, "package")
        command("dpkg-deb", "-x", cls.artifact("deb"), unpacked)
        cls.linux_program = os.path.join(unpacked, "usr", "bin", "grelvo")
        # The DOS files as lhasa gives them, by their DOS names.
        extracted = os.path.join(cls.root, "lzh")
        os.makedirs(extracted)
        command("lhasa", "xq", cls.artifact("lzh"), cwd=extracted)
        cls.extracted = {n.upper(): read(os.path.join(extracted, n))
                         for n in os.listdir(extracted)}

    @classmethod
    def artifact(cls, kind):
        return os.path.join(cls.dist, cls.names[kind])

    def linux_convert(self, pattern, folder, out, extra=None):
        os.makedirs(os.path.join(folder, out))
        return subprocess.run([self.linux_program, "-c", pattern, out], cwd=folder,
                              env=run_env(dict(extra or {}, GRELVO_MACHINE="none")),
                              capture_output=True, timeout=120)

    # ------------------------------------------------------------ the runs

    def test_two_runs_give_the_same_bytes_and_sums_that_check(self):
        self.assertEqual(sorted(os.listdir(self.dist)),
                         sorted(list(self.names.values()) + ["SHA256SUMS"]))
        for name in self.names.values():
            self.assertTrue(read(os.path.join(self.dist, name)) ==
                            read(os.path.join(self.other, name)), name + " differs")
        self.assertEqual(read(os.path.join(self.dist, "SHA256SUMS")),
                         read(os.path.join(self.other, "SHA256SUMS")))
        listed = [line.split()[1] for line in
                  read(os.path.join(self.dist, "SHA256SUMS")).decode().splitlines()]
        self.assertEqual(sorted(listed), sorted(self.names.values()))
        checked = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.dist,
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(checked.stdout.count(": OK\n"), len(self.names))

    # ----------------------------------------------------------------- LZH

    def test_lzh_holds_the_dos_build_under_dos_names_and_the_commit_date(self):
        self.assertEqual(sorted(self.extracted), sorted(DOS_FILES))
        self.assertTrue(self.extracted["GRELVO.COM"] == read(os.path.join(DOS_BUILD, "GRELVO.COM")),
                        "GRELVO.COM is not the DOS build's")
        headers = lzh_headers(read(self.artifact("lzh")))
        self.assertEqual([h[0] for h in headers], DOS_FILES)
        for name, method, level, stamp in headers:
            with self.subTest(name):
                self.assertIn(method, ("-lh5-", "-lh0-"))
                self.assertEqual(level, 1)
                self.assertEqual(stamp, dos_stamp(self.epoch))
        tested = subprocess.run(["lhasa", "t", self.artifact("lzh")], capture_output=True,
                                timeout=60)
        self.assertEqual(tested.returncode, 0, tested.stdout)

    def test_doc_is_shift_jis_japanese_quoting_the_program(self):
        data, program = self.extracted["GRELVO.DOC"], self.extracted["GRELVO.COM"]
        self.assertEqual(data.count(b"\r\n"), data.count(b"\n"), "a line feed without CR")
        self.assertEqual(data.count(b"\r\n"), data.count(b"\r"), "a CR without line feed")
        text = data.decode("cp932")  # strict: every byte sequence a Shift-JIS character
        for section in DOC_SECTIONS:
            self.assertRegex(text, "(?m)^■ " + section + "\r$")
        for message in JAPANESE_TEXTS:
            with self.subTest(message):
                self.assertIn(message.encode("cp932"), program)
                self.assertIn(message.strip("\n\t"), text)
        self.assertIn(USAGE.encode("cp932"), program)
        for line in USAGE.splitlines():
            self.assertIn(line, text)
        for message in START_UP_TEXTS:
            self.assertIn(message.encode("ascii"), program)
            self.assertIn(message, text)
        self.assertIn("Ver " + NUMBER, text)
        self.assertRegex(text, "(?m)^%s  %s\r$" % (
            NUMBER.replace(".", r"\."), time.strftime("%Y/%m/%d", time.gmtime(self.epoch))))
        self.assertIn("MIT License", text)
        for line in data.split(b"\r\n"):
            self.assertLessEqual(len(line), 80, line.decode("cp932"))  # a DOS screen's width

    def test_readme_is_ascii_english(self):
        data = self.extracted["README.TXT"]
        self.assertEqual(data.count(b"\r\n"), data.count(b"\n"))
        self.assertEqual(data.count(b"\r\n"), data.count(b"\r"))
        text = data.decode("ascii")
        self.assertTrue(text.startswith("GRELVO.COM version %s (" % NUMBER), text[:80])
        for word in ("USAGE", "KEYS", "OUTPUT", "ERRORLEVEL", "GRELVO.DOC", "MIT License"):
            self.assertIn(word, text)
        for line in data.split(b"\r\n"):
            self.assertLessEqual(len(line), 80, line)

    # -------------------------------------------------------------- floppy

    def test_floppy_image_is_a_pc98_2hd_disk_with_the_files(self):
        image = self.artifact("hdm")
        data = read(image)
        self.assertEqual(len(data), FLOPPY_SIZE)
        fields = struct.unpack_from("<HBHBHHBHHHI", data, 11)
        self.assertEqual(fields, (1024, 1, 1, 2, 192, 1232, 0xFE, 2, 8, 2, 0))
        self.assertEqual(data[1024 * 1:1024 * 1 + 3], b"\xfe\xff\xff")  # FAT 1 ...
        self.assertEqual(data[1024 * 3:1024 * 3 + 3], b"\xfe\xff\xff")  # ... and FAT 2
        self.assertEqual(data[0x36:0x3E], b"FAT12   ")
        info = mtools("minfo", "-i", image, "::")
        for line in ("sectors per track: 8", "heads: 2", "cylinders: 77", "media byte: fe",
                     "sector size: 1024 bytes", 'disk type="FAT12   "'):
            self.assertIn(line + "\n", info)
        listing = mtools("mdir", "-i", image, "::")
        self.assertIn("Volume in drive : is GRELVO", listing)
        stamp = time.strftime("%Y-%m-%d  %H:%M", time.gmtime(self.epoch))
        entries = [line.split() for line in listing.splitlines() if stamp in line]
        self.assertEqual([e[0] + "." + e[1] for e in entries], DOS_FILES)
        copied = os.path.join(self.root, "mcopy")
        os.makedirs(copied)
        mtools("mcopy", "-i", image, *["::" + n for n in DOS_FILES], copied)
        for name in DOS_FILES:
            self.assertTrue(read(os.path.join(copied, name)) == self.extracted[name],
                            name + " differs from the LZH's")

    def test_floppy_runs_as_drive_a_on_the_emulated_pc98(self):
        """Converter runs of A:\\GRELVO.COM, the program on drive C: none:
        the files and console text of the packaged Linux program (Shift-JIS,
        with DOS line ends), ERRORLEVEL 0."""
        from pc98_emulator import Script, Session, require_emulator

        require_emulator()
        source = os.path.join(self.root, "emulator-in")
        make_inputs(source)
        linux, dos = os.path.join(self.root, "linux"), os.path.join(self.root, "emulator")
        shutil.copytree(source, linux)
        shutil.copytree(source, dos)
        runs = [("TIMS", "*.TIM", "OUT1"), ("PACK", "FACE.PAC", "OUT2")]
        script = Script()
        for name, pattern, out in runs:
            os.makedirs(os.path.join(dos, out))
            script.batch.run("A:\\GRELVO.COM -c %s %s" % (pattern, out), name + ".LOG")
        session = Session(dos, script, floppy=self.artifact("hdm"), programs=())
        session.run({})
        self.assertEqual((session.problems, session.process.returncode), ([], 0))
        self.assertFalse(os.path.exists(os.path.join(dos, "GRELVO.COM")))
        for name, pattern, out in runs:
            with self.subTest(name):
                expected = self.linux_convert(pattern, linux, out, {"LANG": "ja_JP.SJIS"})
                self.assertEqual(expected.returncode, 0, expected.stderr)
                log = read_log(dos, name + ".LOG")
                self.assertIsNotNone(log, "the run left no log")
                self.assertEqual(lf_lines(log), expected.stdout)
                self.assertEqual(read_status(dos, name + ".LOG"), 0)
                want = bmp_files(os.path.join(linux, out))
                self.assertGreaterEqual(len(want), 3)
                got = bmp_files(os.path.join(dos, out))
                self.assertEqual(sorted(got), sorted(want))
                for bmp in want:
                    self.assertTrue(got[bmp] == want[bmp], bmp + " differs")

    # ----------------------------------------------------------------- web

    def test_web_zip_served_as_it_is_converts_in_chromium(self):
        from web_page import Browser, missing

        unpacked = os.path.join(self.root, "web")
        os.makedirs(unpacked)
        with zipfile.ZipFile(self.artifact("web")) as z:
            self.assertIsNone(z.testzip())
            folder = "grelvo-%s-web/" % NUMBER
            self.assertTrue(all(n.startswith(folder) for n in z.namelist()), z.namelist())
            z.extractall(unpacked)
        self.assertEqual(os.listdir(unpacked), [folder[:-1]])
        page = os.path.join(unpacked, folder)
        why_not = missing(page)
        if why_not:
            if os.environ.get("CI") == "true":
                raise AssertionError(why_not)
            self.skipTest(why_not)
        source = os.path.join(self.root, "web-in")
        make_inputs(source)
        expected = self.linux_convert("*.*", source, os.path.join("..", "web-out"))
        self.assertEqual(expected.returncode, 0, expected.stderr)
        out = os.path.join(self.root, "web-out")
        want = {n: read(os.path.join(out, n)) for n in os.listdir(out)}
        self.assertGreaterEqual(len(want), 6)

        browser = Browser(page)
        try:
            browser.open("pc9821", "-c")
            browser.give_files(sorted(glob.glob(os.path.join(source, "*"))))
            state = browser.wait(lambda s: s["runs"] > 0 and s["state"] == "ended",
                                 what="the converter run")
            archive = browser.downloaded(["grelvo-bmp.zip"])["grelvo-bmp.zip"]
            errors = browser.errors()
        finally:
            browser.close()
        self.assertEqual(errors, [])
        self.assertEqual(state["exitStatus"], 0)
        self.assertEqual(state["stdout"], expected.stdout.decode())
        with zipfile.ZipFile(io.BytesIO(archive)) as z:
            zipped = {name: z.read(name) for name in z.namelist()}
        self.assertEqual(sorted(zipped), sorted(want))
        self.assertTrue(zipped == want, "the page's BMP files differ from Linux's")

    # -------------------------------------------------------------- package

    def test_package_holds_the_program_and_its_manual_page(self):
        deb = self.artifact("deb")
        listed = command("dpkg-deb", "-c", deb).stdout.decode()
        for path in ("./usr/bin/grelvo", "./usr/share/man/man1/grelvo.1.gz"):
            self.assertRegex(listed, r"(?m) %s$" % path.replace(".", r"\."))
        self.assertEqual(command("dpkg-deb", "-f", deb, "Version").stdout.decode().strip(),
                         NUMBER)
        shown = subprocess.run([self.linux_program, "--version"], capture_output=True,
                               env=run_env(), timeout=60)
        self.assertEqual((shown.returncode, shown.stdout.decode()),
                         (0, BANNER + "\n" + VERSION + "\n"))


if __name__ == "__main__":
    main()
