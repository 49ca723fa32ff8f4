"""Runs on a modelled PC-98 screen, with keys from standard input: each
byte answers one prompt that waits. Which images are saved, under which
number and with which colour table, and the bell of every waiting prompt."""

import os
import pty
import select
import subprocess
import time
import unittest

from grelvo_e2e import (ABORT, GRELVO, TempFolder, check_outputs, console, controlling_terminal,
                        main, make_pack, make_tim, read_tim, run, run_env)

# label, machine, arguments, keys, console lines, last message, files as
# {name: (input, output index)}.
CASES = [
    ("S at the second prompt saves table 1", "pc9821", ["m.tim"], b"xsx",
     ["m.tim\a\a\a\n"], "\n", {"m001.bmp": ("m.tim", 1)}),
    ("no bell with -b", "pc9821", ["-b", "m.tim"], b"xsx", ["m.tim\n"], "\n",
     {"m001.bmp": ("m.tim", 1)}),
    ("every table saved", "pc9821", ["m.tim"], b"sSs", ["m.tim\a\a\a\n"], "\n",
     {"m000.bmp": ("m.tim", 0), "m001.bmp": ("m.tim", 1), "m002.bmp": ("m.tim", 2)}),
    ("the key code 1 is not S", "pc9821", ["m.tim"], b"\x01\x01\x01", ["m.tim\a\a\a\n"], "\n",
     {}),
    ("no key left ends the run", "pc9821", ["m.tim"], b"s", ["m.tim\a\a" + ABORT + "\n"], "",
     {"m000.bmp": ("m.tim", 0)}),
    ("ESC at the first prompt", "pc9821", ["m.tim"], b"\x1b", ["m.tim" + ABORT + "\n"], "", {}),
    ("-k shows without waiting or saving", "pc9821", ["-k", "m.tim"], b"", ["m.tim\n"], "\n", {}),
    ("-kc is -k", "pc9821", ["-kc", "m.tim"], b"", ["m.tim\n"], "\n", {}),
    ("-c converts although a screen is there", "pc9821", ["-c", "m.tim"], b"", ["m.tim\n"], "\n",
     {"m000.bmp": ("m.tim", 0), "m001.bmp": ("m.tim", 1), "m002.bmp": ("m.tim", 2)}),
    ("16-bit on the board", "pc9821-ga", ["r.tim"], b"s", ["r.tim\a\n"], "\n",
     {"r.bmp": ("r.tim", 0)}),
    ("numbers run through the pack", "pc9821", ["face.pac"], b"nnsS", ["face.pac\a\a\a\a\n"], "\n",
     {"face002.bmp": ("m.tim", 2), "face003.bmp": ("r.tim", 0)}),
    ("pack on the board", "pc9821-ga", ["face.pac"], b"s\rx\x1b", ["face.pac\a\a\a" + ABORT + "\n"],
     "", {"face000.bmp": ("m.tim", 0)}),
]


class Prompt(TempFolder):
    def test_cases(self):
        sources = {
            "m.tim": make_tim(self.path("m.tim"), "--flags", 9, "--width", 3, "--height", 2,
                              "--cluts", 3, "--seed", 61),
            "r.tim": make_tim(self.path("r.tim"), "--flags", 2, "--width", 33, "--height", 5,
                              "--seed", 62),
        }
        make_pack(self.path("face.pac"), [self.path("m.tim"), self.path("r.tim")])
        for label, machine, args, keys, lines, ending, files in CASES:
            with self.subTest(label):
                out = self.path(label.replace(" ", "_"))
                os.mkdir(out)
                result = run(args + [out], self.dir, env={"GRELVO_MACHINE": machine}, stdin=keys)
                self.assertEqual(result.stdout.decode(), console(lines, ending))
                self.assertEqual(result.returncode, 0)
                expected = {name: read_tim(sources[src]).outputs[index]
                            for name, (src, index) in files.items()}
                check_outputs(self, out, expected)

    def test_search_starts_where_the_reader_stopped(self):
        """An image with two tables whose last table is not saved leaves the
        pack at the end of its tables, so the search starts inside its
        pixels and takes a TIM planted there on a sector boundary for the
        next image. A converter run saves every table, ends after the
        pixels and never sees the planted image."""
        host = bytearray(make_tim(self.path("host.tim"), "--flags", 9, "--width", 1024,
                                  "--height", 3, "--cluts", 2, "--seed", 71))
        planted = make_tim(self.path("planted.tim"), "--flags", 8, "--width", 2,
                           "--height", 2, "--seed", 72)
        after = make_tim(self.path("after.tim"), "--flags", 2, "--width", 3, "--height", 2,
                         "--seed", 73)
        pixels = 20 + 2 * 256 * 2 + 12
        self.assertLess(pixels, 2048)
        self.assertGreater(len(host), 4096 + 4)  # the pixels span three sectors
        host[2048:2048 + len(planted)] = planted
        for sector in (4096, 6144):
            self.assertNotEqual(host[sector:sector + 4], b"\x10\0\0\0")
        pack = bytes(host) + b"\x5b" * (8192 - len(host)) + after
        self.write("face.pac", pack)
        host_tim = read_tim(bytes(host))
        runs = [
            (["face.pac"], b"xxss", "face.pac\a\a\a\a\n",
             {"face002.bmp": read_tim(planted).outputs[0],
              "face003.bmp": read_tim(after).outputs[0]}),
            (["-c", "face.pac"], b"", "face.pac\n",
             {"face000.bmp": host_tim.outputs[0], "face001.bmp": host_tim.outputs[1],
              "face002.bmp": read_tim(after).outputs[0]}),
        ]
        for args, keys, text, expected in runs:
            with self.subTest(args=args):
                out = self.path("out" + str(len(args)))
                os.mkdir(out)
                result = run(args + [out], self.dir, env={"GRELVO_MACHINE": "pc9821"},
                             stdin=keys)
                self.assertEqual(result.stdout.decode(), console([text]))
                check_outputs(self, out, expected)


def bytes_read(process):
    """The bytes the program's reads have returned so far (/proc)."""
    with open("/proc/%d/io" % process.pid) as f:
        return int(next(line for line in f if line.startswith("rchar:")).split()[1])


def type_apart(master, process, part):
    """Types part and waits until the program has read it: what is typed
    next comes in a read of its own."""
    before = bytes_read(process)
    os.write(master, part)
    deadline = time.time() + 60
    while bytes_read(process) < before + len(part) and time.time() < deadline:
        time.sleep(0.0005)
    if bytes_read(process) < before + len(part):
        raise AssertionError("the program never read %r" % part)


class TerminalKeys(TempFolder):
    def test_escape_sequences_are_keys_that_go_on(self):
        """On the terminal, each key's escape sequence answers one prompt
        and goes on, also when its bytes come apart; Alt+s is not S; only
        an ESC with nothing after it ends the run."""
        m = read_tim(make_tim(self.path("m.tim"), "--flags", 9, "--width", 3, "--height", 2,
                              "--cluts", 6, "--seed", 81))
        make_tim(self.path("r.tim"), "--flags", 2, "--width", 3, "--height", 2, "--seed", 82)
        os.mkdir(self.path("out"))
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        process = subprocess.Popen([GRELVO, "*.tim", "out"], cwd=self.dir, stdin=slave,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=controlling_terminal,
                                   env=run_env({"GRELVO_MACHINE": "pc9821"}))
        os.close(slave)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        # One answer for each prompt: right arrow; down arrow in two parts;
        # PgDn; F1 (xterm's SS3 form); Alt+s; s saves table 5; ESC alone.
        answers = [[b"\x1b[C"], [b"\x1b", b"[B"], [b"\x1b[6~"], [b"\x1bOP"], [b"\x1bs"],
                   [b"s"], [b"\x1b"]]
        seen = b""
        for prompt, parts in enumerate(answers, 1):
            while seen.count(b"\x07") < prompt:
                ready, _, _ = select.select([process.stdout], [], [], 30)
                self.assertTrue(ready, "no prompt %d: %r" % (prompt, seen))
                part = os.read(process.stdout.fileno(), 100)
                self.assertTrue(part, "the run ended before prompt %d: %r" % (prompt, seen))
                seen += part
            # Apart: each next part once the program has read the one
            # before, at once (it waits 100 ms for the rest of a sequence).
            for part in parts[:-1]:
                type_apart(master, process, part)
            os.write(master, parts[-1])
        out, errors = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 0)
        self.assertEqual((seen + out).decode(),
                         console(["m.tim" + "\a" * 6 + "\n", "r.tim\a" + ABORT + "\n"], ""))
        self.assertEqual(errors.decode(), "grelvo: saved out/m005.bmp\n")
        check_outputs(self, self.path("out"), {"m005.bmp": m.outputs[5]})


def read_until(fd, text, seen=b""):
    """Reads fd until what has come ends with text; gives all of it."""
    while not seen.endswith(text):
        ready, _, _ = select.select([fd], [], [], 30)
        if not ready:
            raise AssertionError("%r never came; seen %r" % (text, seen))
        part = os.read(fd, 1000)
        if not part:
            raise AssertionError("%r never came before the end; seen %r" % (text, seen))
        seen += part
    return seen


class SaveNotes(TempFolder):
    """A save made with S is confirmed on standard error while the run
    waits at its next prompt, not when the file's line ends (for a pack,
    the end of the whole pack)."""

    def setUp(self):
        super().setUp()
        self.m = read_tim(make_tim(self.path("m.tim"), "--flags", 9, "--width", 3,
                                   "--height", 2, "--cluts", 3, "--seed", 91))
        make_tim(self.path("r.tim"), "--flags", 2, "--width", 3, "--height", 2, "--seed", 92)
        make_pack(self.path("face.pac"), [self.path("m.tim"), self.path("r.tim")])
        os.mkdir(self.path("out"))
        self.note = b"grelvo: saved out/face000.bmp"

    def start(self, stderr):
        """The pack shown, keys from a terminal of its own, which is also
        standard output; standard error as given (None: the terminal)."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        process = subprocess.Popen([GRELVO, "face.pac", "out"], cwd=self.dir, stdin=slave,
                                   stdout=slave, stderr=stderr if stderr else slave,
                                   preexec_fn=controlling_terminal,
                                   env=run_env({"GRELVO_MACHINE": "pc9821"}))
        os.close(slave)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return master, process

    def test_on_a_terminal_shared_with_standard_output(self):
        """The note breaks the pack's line at once; the line goes on below
        it (the next prompt's bell) and ends there."""
        master, process = self.start(None)
        seen = read_until(master, b"face.pac\x07")
        os.write(master, b"s")
        seen = read_until(master, b"\r\n" + self.note + b"\r\n\x07", seen)
        self.assertIsNone(process.poll())
        os.write(master, b"\x1b")
        self.assertEqual(process.wait(timeout=30), 0)
        seen += read_until(master, ABORT.encode() + b"\r\n")
        self.assertEqual(seen.replace(b"\r\n", b"\n").decode(), console(
            ["face.pac\a\n" + self.note.decode() + "\n\a" + ABORT + "\n"], ""))
        check_outputs(self, self.path("out"), {"face000.bmp": self.m.outputs[0]})

    def test_on_a_standard_error_of_its_own(self):
        master, process = self.start(subprocess.PIPE)
        self.addCleanup(process.stderr.close)
        seen = read_until(master, b"face.pac\x07")
        os.write(master, b"s")
        self.assertEqual(read_until(process.stderr.fileno(), b"\n"), self.note + b"\n")
        read_until(master, b"\x07", seen)
        self.assertIsNone(process.poll())
        os.write(master, b"\x1b")
        self.assertEqual(process.wait(timeout=30), 0)
        self.assertEqual(process.stderr.read(), b"")

    def test_in_a_file_shared_with_standard_output(self):
        """2>&1 into a file or pipe: the note waits for the line's end, so
        that the lines there stay whole."""
        result = run(["face.pac", "out"], self.dir, env={"GRELVO_MACHINE": "pc9821"},
                     stdin=b"sxxx", prefix=["sh", "-c", 'exec "$@" 2>&1', "sh"])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), console(
            ["face.pac\a\a\a\a\n", self.note.decode() + "\n"]))


if __name__ == "__main__":
    main()
