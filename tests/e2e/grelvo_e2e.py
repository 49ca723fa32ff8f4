"""Shared code of the end-to-end tests: running the built program in a
temporary folder, a reference reader of TIM images and packs written from
the format alone, and the check of one BMP file against the reference with
Pillow and with the header fields read by struct."""

import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from PIL import Image

GRELVO = os.environ["GRELVO"]
MAKE_TIM = os.environ["MAKE_TIM"]
MAKE_SAMPLES = os.environ["MAKE_SAMPLES"]
SHARED = os.environ["GRELVO_SHARED"]
CORPUS_TIM = os.path.join(SHARED, "corpus", "tim")
CORPUS_PACKS = os.path.join(SHARED, "corpus", "packs")

# ------------------------------------------------------ the shared corpus

# ctest's code for a script whose every test was skipped.
SKIPPED_STATUS = 77


def corpus_missing():
    """Why the real TIM files of ../shared cannot be read, or None."""
    for folder in (CORPUS_TIM, CORPUS_PACKS):
        if not os.path.isdir(folder):
            return ("%s not found: the real TIM files of ../shared (beside the project) "
                    "are missing" % os.path.normpath(folder))
    return None


def needs_corpus(test):
    """A test case class or method that reads the shared corpus: skipped
    with one line naming what is missing when a clone has no ../shared,
    failed instead in CI (CI=true), which always has it."""
    reason = corpus_missing()
    if reason is None:
        return test
    if os.environ.get("CI") == "true":
        # At once, whatever else would skip the test here.
        sys.exit("%s: %s (CI must have it)" % (os.path.basename(sys.argv[0]), reason))
    if not _skip_said:
        print("skipped: " + reason, file=sys.stderr)
        _skip_said.append(reason)
    return unittest.skip(reason)(test)


_skip_said = []


# The start of a skip's reason when the machine does not give a right the
# test needs (root, a mount, another user to run as), not a tool: such a
# skip does not fail CI (main).
NO_RIGHT = "no right here: "


def skip_without_right(test, reason):
    test.skipTest(NO_RIGHT + reason)


def main():
    """unittest.main, but a script whose every test was skipped ends with
    SKIPPED_STATUS, so that ctest reports it as skipped; in CI (CI=true)
    a test skipped for anything but a right (NO_RIGHT) fails the script."""
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # CI has every tool a test needs (tools/install-deps.sh): a test
    # skipped there for a missing one has silently stopped checking. A
    # right the machine does not give (root, a mount) is no such fault.
    missing = [(test, reason) for test, reason in result.skipped
               if not reason.startswith(NO_RIGHT)]
    if os.environ.get("CI") == "true" and missing:
        for test, reason in missing:
            print("skipped in CI: %s: %s" % (test.id(), reason), file=sys.stderr)
        sys.exit(1)
    # A class skipped in its set-up counts as skipped but not as run.
    if result.skipped and len(result.skipped) >= result.testsRun:
        sys.exit(SKIPPED_STATUS)
    sys.exit(0)

# The console texts.
BANNER = "<<< Quorvane(PS) .PAC .TIM ﾛｰﾀﾞｰ Ver.0.10 by Nimbet >>>\n"
USAGE = (
    "Usage : grelvo [option] filename [outdir]\n\n☆パラメータ\n\n"
    "  filename : .pac .tim のファイル名      (wildcard 使用可)\n"
    "  outdir   : .bmp の出力先ディレクトリ名 (省略時カレント)\n"
    "  option   : -k キー入力待ちをしない\n"
    "             -b キー入力待ち時 BEEP を鳴らさない\n"
    "             -c コンバータとして動作     (※ option は複数指定不可)\n\n"
    "☆キー操作\n\n"
    "  [ESC]    : 強制終了\n"
    "  [S]      : 表示中の画像を BMP で保存   (キー入力待ち時のみ)\n")
DIR_NOT_FOUND = "\n出力先ﾃﾞｨﾚｸﾄﾘ が見つかりません."
UNSUPPORTED = "\t未対応のフォーマットです."
ABORT = "\n中断します."
CANNOT_CREATE = "\nﾌｧｲﾙが作れません."
CANNOT_WRITE = "\nﾌｧｲﾙが書けません."


def version_number():
    """The version as driver/version.h keeps it, the one place it is kept."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                          "driver", "version.h")
    with open(header) as f:
        return re.search(r'#define GRELVO_VERSION "([0-9.]+)"', f.read()).group(1)


VERSION = "grelvo " + version_number()


def console(lines, ending="\n"):
    """The whole console output of a run: banner, empty line, the lines
    (each with its own line end) and the run's last message."""
    return BANNER + "\n" + "".join(lines) + ending


# ---------------------------------------------------------------- running

class TempFolder(unittest.TestCase):
    """A test case with a fresh folder of its own, self.dir."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="grelvo-e2e-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def bmp_files(self, folder=None):
        folder = folder or self.dir
        return sorted(n for n in os.listdir(folder) if n.endswith(".bmp"))


def run_env(extra=None):
    """The environment of a run: UTF-8 console unless extra says otherwise,
    no locale variable of the caller's, and no window to open."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("LC_ALL", "LC_CTYPE", "LANG", "DISPLAY", "WAYLAND_DISPLAY")}
    env["LANG"] = "C.UTF-8"
    env.update(extra or {})
    return env


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def fs_faults(faults):
    """The environment that preloads the stand-in for file systems and
    kernels the machine lacks (tests/support/fs_faults.cpp), playing
    faults ("no-tmpfile", "no-link", "fold=FOLDER/", ...)."""
    return {"LD_PRELOAD": os.environ["GRELVO_FS_FAULTS_LIBRARY"], "GRELVO_FS_FAULTS": faults,
            # The sanitizers' runtime may then come second.
            "ASAN_OPTIONS": "verify_asan_link_order=0"}


def read_faults(name, **faults):
    """The environment that preloads the stand-in for a slow or failing
    disk (tests/support/read_faults.cpp) for the file whose path ends in
    name, playing faults as its GRELVO_FAULT_ settings (eio_at=N, rate=N,
    log=PATH)."""
    library = os.environ.get("GRELVO_READ_FAULTS", "")
    if not os.path.exists(library):
        raise AssertionError("the read-fault library is missing: GRELVO_READ_FAULTS")
    env = {"LD_PRELOAD": library, "GRELVO_FAULT_FILE": name,
           "ASAN_OPTIONS": "verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", "")}
    env.update({"GRELVO_FAULT_" + k.upper(): str(v) for k, v in faults.items()})
    return env


def filled_pipe(data):
    """The reading end of a pipe that already holds data, its writing end
    closed: the program finds every key there from its first look, however
    late a busy machine would have let a writer start."""
    read_end, write_end = os.pipe()
    os.write(write_end, data)  # keys are far fewer than a pipe holds
    os.close(write_end)
    return read_end


def run(args, cwd, env=None, stdin=b"", preexec_fn=None, prefix=()):
    """Runs grelvo with args in cwd; keys come from stdin, a pipe."""
    keys = filled_pipe(stdin)
    try:
        return subprocess.run(list(prefix) + [GRELVO] + list(args), cwd=cwd,
                              env=run_env(env), stdin=keys, capture_output=True,
                              timeout=120, preexec_fn=preexec_fn)
    finally:
        os.close(keys)


def process_state(process):
    """The state letter /proc gives a program that subprocess.Popen
    started ("T": stopped), or None once it has ended."""
    if process.poll() is not None:
        return None
    with open("/proc/%d/stat" % process.pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wait_stopped(process, what="the program did not stop"):
    """Waits until the program is stopped (SIGSTOP, from the test or from
    itself); AssertionError with what if it ends or a minute passes."""
    deadline = time.time() + 60
    while process_state(process) not in ("T", None) and time.time() < deadline:
        time.sleep(0.001)
    if process_state(process) != "T":
        raise AssertionError(what)


def controlling_terminal():
    """preexec_fn: a session of its own with the pty on standard input as
    its controlling terminal, the program in the foreground."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def run_on_terminal(args, cwd, keys=b"", env=None):
    """Runs grelvo in cwd with a pseudo-terminal as standard input (its
    output captured), the keys typed before it starts."""
    master, slave = pty.openpty()
    try:
        os.write(master, keys)
        return subprocess.run([GRELVO] + list(args), cwd=cwd, env=run_env(env), stdin=slave,
                              capture_output=True, timeout=120,
                              preexec_fn=controlling_terminal)
    finally:
        os.close(slave)
        os.close(master)


def make_tim(path, *options):
    subprocess.run([MAKE_TIM, path] + [str(o) for o in options], check=True)
    with open(path, "rb") as f:
        return f.read()


def make_pack(path, tims, filler=None):
    args = [MAKE_TIM, "--pack", path]
    if filler is not None:
        args += ["--filler", str(filler)]
    subprocess.run(args + list(tims), check=True)
    with open(path, "rb") as f:
        return f.read()

def make_console_files(folder, case=str):
    """The small files the console tests of both builds run on, each name
    passed through case (str.upper for DOS): three palette images (one with
    three colour tables), a 24-bit one, a 16-bit one, a face.pac of two of
    them and the same pack under another name, and files of other kinds."""
    def tim(name, *options):
        return make_tim(os.path.join(folder, case(name)), *options)
    tim("a.tim", "--flags", 9, "--width", 2, "--height", 2, "--seed", 1)
    tim("b.tim", "--flags", 8, "--width", 1, "--height", 3, "--seed", 2)
    tim("m.tim", "--flags", 9, "--width", 3, "--height", 2, "--cluts", 3, "--seed", 3)
    tim("bad.tim", "--flags", 3, "--width", 3, "--height", 2)
    tim("FACE.TIM", "--flags", 2, "--width", 3, "--height", 2, "--seed", 4)
    pack = make_pack(os.path.join(folder, case("face.pac")),
                     [os.path.join(folder, case(n)) for n in ("a.tim", "b.tim")])
    with open(os.path.join(folder, case("data.pac")), "wb") as f:
        f.write(pack)
    for name in ("README", "abcdefgh.txt", "a.txt", "afile"):
        with open(os.path.join(folder, case(name)), "wb") as f:
            f.write(b"not an image\n")
    return pack



# ------------------------------------------------- reference TIM reader

def channel(c):
    """A 5-bit channel as 8 bits."""
    return c * 255 // 31


def colour_rgb(value):
    """A 16-bit TIM colour as (red, green, blue); bit 15 is ignored."""
    return (channel(value & 31), channel((value >> 5) & 31),
            channel((value >> 10) & 31))


class Output:
    """One output image: kind 'P4', 'P8' or 'RGB', width, height, the
    colour table as (r, g, b) triples (palette kinds), and the pixels top
    row first: indices (palette kinds) or r, g, b bytes."""

    def __init__(self, kind, width, height, palette, pixels):
        self.kind, self.width, self.height = kind, width, height
        self.palette, self.pixels = palette, pixels


class Tim:
    """What the reader makes of an image: its flags word, the table
    count field, the outputs, the numbers it takes (one for each output, and
    one for a 16-bit image without pixels, which gives none), whether a
    single file's outputs are numbered, and where its pixel data ends."""

    def __init__(self, flags, tables, outputs, end, numbers=None, numbered=False):
        self.flags, self.tables, self.outputs, self.end = flags, tables, outputs, end
        self.numbers = len(outputs) if numbers is None else numbers
        self.numbered = numbered


def _u16(data, at):
    return struct.unpack_from("<H", data, at)[0] if 0 <= at and at + 2 <= len(data) else 0


def _u32(data, at):
    return struct.unpack_from("<I", data, at)[0] if 0 <= at and at + 4 <= len(data) else 0


def _zero_padded(data, at, size):
    part = data[at:at + size] if at >= 0 else b""
    return part + bytes(size - len(part))


# The widest row grelvo reads, in 16-bit units: the PlayStation frame
# buffer's width. Wider images are passed over as unreadable ones are.
MAX_UNITS = 1024
# Rows past the end of the file are black only up to this many bytes of an
# image, or as many as the file holds of it where that is more.
BLACK_BYTES_MIN = 1 << 20
# A palette image without pixels is shown and saved as a swatch of its
# table: 256 pixels wide, one 16x16 square a colour, 16 squares a row.
SWATCH_WIDTH, SWATCH_CELL = 256, 16


def swatch_indices(entries):
    """The swatch's pixels, top row first, one index a pixel."""
    return bytes((y // SWATCH_CELL) * (SWATCH_WIDTH // SWATCH_CELL) + x // SWATCH_CELL
                 for y in range(entries) for x in range(SWATCH_WIDTH))


def saved_rows(data, pixels, row_bytes, height):
    """(rows shown and saved, whether most pixel bytes lie past the end)."""
    claimed = row_bytes * height
    held = max(0, min(len(data) - pixels, claimed))
    missing = claimed - held
    if missing <= max(held, BLACK_BYTES_MIN):
        return height, missing > held
    return -(-held // row_bytes) + max(held, BLACK_BYTES_MIN) // row_bytes, True


def _pixel_block(data, start):
    """(units, height, first pixel) of the pixel block after the colour-table
    block, or None when its fields lie past the end. The sum wraps in 32 bits
    only when the file holds nothing at the unwrapped place."""
    at = start + 8 + _u32(data, start + 8) + 8
    if at + 4 > len(data) and at >= 1 << 32:
        at &= 0xFFFFFFFF
    if at + 4 > len(data):
        return None
    return _u16(data, at), _u16(data, at + 2), at + 4


def _read_direct(data, start, flags):
    """A 16-bit image, or a 24-bit one: its width field counts 16-bit
    units, each row 2 bytes a unit of red, green, blue bytes, so
    2 x units / 3 pixels."""
    if flags & 8:
        block = _pixel_block(data, start)
        if block is None:
            return None
        units, height, pixels = block
    else:
        units, height, pixels = _u16(data, start + 16), _u16(data, start + 18), start + 20
    if units > MAX_UNITS:
        return None
    width = units if flags & 7 == 2 else 2 * units // 3
    if width == 0 or height == 0:
        return Tim(flags, 0, [], pixels, numbers=1)
    rows, _ = saved_rows(data, pixels, 2 * units, height)
    raw = _zero_padded(data, pixels, 2 * units * rows)
    if flags & 7 == 3:
        rgb = b"".join(raw[r * 2 * units:r * 2 * units + 3 * width] for r in range(rows))
    else:
        rgb = bytearray()
        for i in range(0, len(raw), 2):
            rgb += bytes(colour_rgb(raw[i] | raw[i + 1] << 8))
    return Tim(flags, 0, [Output("RGB", width, rows, None, bytes(rgb))], pixels + len(raw))


def grey_ramp(entries):
    """The colours of a 4-bit or 8-bit image without a colour table: black
    to white in equal steps."""
    return [(v, v, v) for v in (i * 255 // (entries - 1) for i in range(entries))]


def read_tim(data, start=0, every_depth=False):
    """The TIM image at start of data, or None when it is not one grelvo
    reads (short header, wrong identifier, a pixel mode other than 4-bit
    or 8-bit with colour tables or 16-bit, rows wider than MAX_UNITS).
    Bits 0-2 of the flags are the pixel mode, bit 3 the colour-table flag;
    bits 4-31 decide nothing. every_depth reads as the search of any file
    does (--scan): also 24-bit images, and 4-bit and 8-bit images without
    a colour table, which take the grey ramp."""
    if len(data) - start < 20:
        return None
    ident, high, flags = struct.unpack_from("<HHI", data, start)
    if ident != 0x10 or high != 0:
        return None
    mode = flags & 7
    if mode == 2 or (mode == 3 and every_depth):
        return _read_direct(data, start, flags)
    if mode not in (0, 1) or not (flags & 8 or every_depth):
        return None
    entries = 16 if mode == 0 else 256
    if not flags & 8:
        return _read_indexed_without_table(data, start, flags, entries)
    tables = _u16(data, start + 18)
    block = _pixel_block(data, start)
    if block is None:
        return None
    units, height, pixels = block
    if units > MAX_UNITS:
        return None
    width = 4 * units if mode == 0 else 2 * units
    row_bytes = width // 2 if mode == 0 else width
    length = _u32(data, start + 8)
    in_block = -(-(length - 12) // (2 * entries)) if length > 12 else 0
    readable = min(max(tables, 1), max(in_block, 1))
    if width == 0 or height == 0:
        width, height, rows, mostly_missing = SWATCH_WIDTH, entries, entries, False
        indices, end = swatch_indices(entries), pixels
    else:
        rows, mostly_missing = saved_rows(data, pixels, row_bytes, height)
        raw = _zero_padded(data, pixels, row_bytes * rows)
        end = pixels + len(raw)
        if mode == 0:
            indices = bytearray()
            for b in raw:
                indices += bytes((b & 15, b >> 4))
        else:
            indices = raw
    outputs = []
    for table in range(1 if mostly_missing else readable):
        at = start + 20 + 2 * entries * table
        if table > 0 and at >= len(data):
            break  # a table wholly past the end of the file is no image
        entry_bytes = _zero_padded(data, at, 2 * entries)
        palette = [colour_rgb(_u16(entry_bytes, 2 * i)) for i in range(entries)]
        outputs.append(Output("P4" if mode == 0 else "P8", width, rows,
                              palette, bytes(indices)))
    return Tim(flags, tables, outputs, end, numbered=tables > 1)


def _read_indexed_without_table(data, start, flags, entries):
    """Its pixel block follows the header; one output, the grey ramp's."""
    units, height, pixels = _u16(data, start + 16), _u16(data, start + 18), start + 20
    if units > MAX_UNITS or units == 0 or height == 0:
        return None
    width = 4 * units if entries == 16 else 2 * units
    row_bytes = width // 2 if entries == 16 else width
    rows, _ = saved_rows(data, pixels, row_bytes, height)
    raw = _zero_padded(data, pixels, row_bytes * rows)
    if entries == 16:
        indices = bytes(i for b in raw for i in (b & 15, b >> 4))
    else:
        indices = raw
    out = Output("P4" if entries == 16 else "P8", width, rows, grey_ramp(entries), indices)
    return Tim(flags, 0, [out], pixels + len(raw))


def scan_pack(data):
    """The images of a pack as a converter run reads them: a list of
    (offset, first output number, Tim)."""
    found, pos, number = [], 0, 0
    while True:
        tim = read_tim(data, pos)
        if tim is None:
            return found
        found.append((pos, number, tim))
        number += tim.numbers
        pos = (tim.end + 2047) // 2048 * 2048
        while pos + 4 <= len(data) and data[pos:pos + 4] != b"\x10\0\0\0":
            pos += 2048
        # A probe at the end of the file reads what is left of the word.
        pos = min(pos + 4, max(len(data), pos)) - 4


def numbered_name(base, number):
    """The name of a numbered output: the first five characters of the
    base name (all of a name longer than 8 characters) and the number."""
    prefix = base if len(base) > 8 else base[:5]
    return "%s%03d.bmp" % (prefix, number)


def single_file_outputs(base, tim):
    """{file name: Output} for a single .tim file named base."""
    if not tim.numbered:
        return {base + ".bmp": out for out in tim.outputs}
    return {numbered_name(base, i): out for i, out in enumerate(tim.outputs)}


def pack_outputs(base, data):
    """{file name: Output} for a pack file named base."""
    names = {}
    for _, number, tim in scan_pack(data):
        for i, out in enumerate(tim.outputs):
            names[numbered_name(base, number + i)] = out
    return names


# ----------------------------------------------------------- BMP check

_BMP_VARIANTS = {"P4": (4, 118, 16), "P8": (8, 1078, 256), "RGB": (24, 54, 0)}


def _row_length(kind, width):
    if kind == "P4":
        return (width + 7) // 8 * 4
    if kind == "P8":
        return (width + 3) // 4 * 4
    return (3 * width + 3) // 4 * 4


def check_bmp(case, path, expected, pixels=True):
    """Checks the BMP file at path against the Output expected: the header
    fields, the colour table byte for byte, zero row padding, and (unless
    pixels is false) the pixels as Pillow reads them."""
    with open(path, "rb") as f:
        data = f.read()
    bits, offset, colours = _BMP_VARIANTS[expected.kind]
    row = _row_length(expected.kind, expected.width)
    image_size = row * expected.height
    fields = struct.unpack_from("<2sIHHIIiiHHIIiiII", data, 0)
    case.assertEqual(fields, (b"BM", offset + image_size, 0, 0, offset, 40,
                              expected.width, expected.height, 1, bits, 0,
                              image_size, 0, 0, 0, 0), path)
    case.assertEqual(len(data), offset + image_size, path)
    if not pixels:
        return
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in (expected.palette or []))
    case.assertEqual(data[54:offset], table[:4 * colours], path + ": colour table")
    used = {"P4": (expected.width + 1) // 2, "P8": expected.width,
            "RGB": 3 * expected.width}[expected.kind]
    for r in range(expected.height):
        tail = data[offset + r * row + used:offset + (r + 1) * row]
        case.assertEqual(tail, bytes(len(tail)), "%s: padding of row %d" % (path, r))
    if expected.height == 0 or expected.width == 0:
        return
    with Image.open(path) as im:
        case.assertEqual(im.size, (expected.width, expected.height), path)
        if expected.kind == "RGB":
            case.assertEqual(im.mode, "RGB", path)
            case.assertTrue(im.tobytes() == expected.pixels, path + ": pixels differ")
            return
        case.assertIn(im.mode, ("P", "L"), path)
        case.assertTrue(im.tobytes() == expected.pixels, path + ": indices differ")
        if im.mode == "P":
            palette = im.getpalette()[:3 * colours]
            want = [c for rgb in expected.palette for c in rgb][:3 * colours]
            case.assertEqual(palette, want, path + ": palette as Pillow reads it")


# Readers of BMP files that are not ours (Debian's ImageMagick and netpbm).
# Debian's ImageMagick policy refuses images taller or wider than 16,000
# pixels, whatever the file: those are left to netpbm.
IDENTIFY, BMPTOPNM = ["/usr/bin/identify"], ["/usr/bin/bmptopnm"]
MAGICK_LIMIT = 16000


def check_readers_open(case, folder):
    """Every BMP file in folder opens in ImageMagick and in netpbm (Pillow
    reads them in check_bmp)."""
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".bmp")):
        with open(os.path.join(folder, name), "rb") as f:
            width, height = struct.unpack_from("<ii", f.read(26), 18)
        readers = [BMPTOPNM] if max(width, height) > MAGICK_LIMIT else [IDENTIFY, BMPTOPNM]
        for reader in readers:
            result = subprocess.run(reader + [os.path.join(folder, name)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            case.assertEqual(result.returncode, 0, "%s %s: %s" % (reader[0], name,
                                                                  result.stderr.decode()))


def check_outputs(case, folder, expected):
    """The folder holds exactly the BMP files named in expected, and each
    matches its Output."""
    names = sorted(n for n in os.listdir(folder) if n.endswith(".bmp"))
    case.assertEqual(names, sorted(expected), folder)
    for name, out in expected.items():
        check_bmp(case, os.path.join(folder, name), out)
