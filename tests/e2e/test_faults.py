"""Faults of the surroundings, with the built program: a disk that fills up
during a save, an output folder or file that cannot be created, an input
file that the search found but that cannot be opened, and an EMS driver
that refuses or fails. The tests run as root in CI, where file permissions
stop nothing; where a permission must bite, the program runs as nobody
(setpriv), and a case is skipped only when that is impossible."""

import os
import re
import resource
import shutil
import signal
import subprocess
import time
import unittest

from grelvo_e2e import (CANNOT_CREATE, CANNOT_WRITE, CORPUS_TIM, GRELVO, NO_RIGHT, TempFolder,
                        check_bmp, check_outputs, console, corpus_missing, main, make_pack,
                        make_tim, read_bytes, read_tim, run, run_env, single_file_outputs,
                        skip_without_right)

CANNOT_READ_INPUT = "\n入力ﾌｧｲﾙが参照できません."
SETPRIV = shutil.which("setpriv")
UNSHARE = shutil.which("unshare")


def file_size_limit(limit):
    """preexec_fn: files may grow to limit bytes; a write past it fails
    (EFBIG) instead of killing the process."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def as_nobody():
    """The command prefix that runs the program as a user that permissions
    bind: none when not root, setpriv to nobody as root; None when nobody
    cannot run the built program here (no setpriv, or a build folder that
    nobody may not enter)."""
    if os.geteuid() != 0:
        return []
    if SETPRIV is None:
        return None
    prefix = [SETPRIV, "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    try:
        probe = subprocess.run(prefix + [GRELVO], capture_output=True, env=run_env(),
                               cwd="/", timeout=60)
    except OSError:
        return None
    return prefix if probe.returncode == 0 and probe.stdout.startswith(b"<<<") else None


def can_mount():
    """Whether a mount namespace of our own can be made here."""
    if not UNSHARE or os.geteuid() != 0:
        return False
    probe = subprocess.run([UNSHARE, "-m", "--propagation", "private", "true"],
                           capture_output=True, timeout=60)
    return probe.returncode == 0


class DiskFull(TempFolder):
    """A save that cannot be finished ends the run with "cannot write" and
    status 1; the files saved before it stay as they were, the unfinished
    one is removed and nothing after it is read."""

    def setUp(self):
        super().setUp()
        self.small = make_tim(self.path("a.tim"), "--flags", 8, "--width", 2, "--height", 2,
                              "--seed", 1)

    def check_run(self, result, lines, kept, unfinished):
        self.assertEqual(result.stdout.decode(), console(lines, ""))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "grelvo: ./%s: File too large (the unfinished file is removed)\n"
                         % unfinished)
        check_outputs(self, self.dir, kept)

    def test_limit_on_the_file_size(self):
        # Each big image's file is larger than the limit; a.bmp (126
        # bytes) is not. 8-bit and 4-bit are written forward, 16-bit by
        # seeking the output; an 8-bit colour table alone is 1078 bytes.
        cases = [("8-bit", "--flags 9 --width 64 --height 64"),
                 ("4-bit, three tables", "--flags 8 --width 64 --height 64 --cluts 3"),
                 ("16-bit", "--flags 2 --width 200 --height 50"),
                 ("colour table does not fit", "--flags 9 --width 1 --height 1 --cluts 2")]
        for label, options in cases:
            with self.subTest(label):
                for name in os.listdir(self.dir):
                    if name.endswith(".bmp") or name.startswith("b"):
                        os.remove(self.path(name))
                make_tim(self.path("b.tim"), *options.split())
                make_tim(self.path("c.tim"), "--flags", 2, "--width", 2, "--height", 2)
                limit = 500 if label.startswith("colour") else 4096
                result = run(["-c", "*.tim"], self.dir, preexec_fn=file_size_limit(limit))
                self.check_run(result, ["a.tim\n", "b.tim" + CANNOT_WRITE + "\n"],
                               single_file_outputs("a", read_tim(self.small)),
                               "b000.bmp" if "--cluts" in options else "b.bmp")

    def test_limit_without_ignoring_sigxfsz(self):
        """The program itself ignores SIGXFSZ: a file-size limit is a full
        disk, not a kill in the middle of a file."""
        make_tim(self.path("b.tim"), "--flags", 9, "--width", 64, "--height", 64)

        def limit_only():
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        result = run(["-c", "*.tim"], self.dir, preexec_fn=limit_only)
        self.check_run(result, ["a.tim\n", "b.tim" + CANNOT_WRITE + "\n"],
                       single_file_outputs("a", read_tim(self.small)), "b.bmp")

    def test_pack_stops_at_the_image_that_does_not_fit(self):
        first = make_tim(self.path("p0.tim"), "--flags", 8, "--width", 2, "--height", 2)
        make_tim(self.path("p1.tim"), "--flags", 2, "--width", 100, "--height", 40)
        make_tim(self.path("p2.tim"), "--flags", 8, "--width", 2, "--height", 2)
        make_pack(self.path("face.pac"), [self.path("p%d.tim" % i) for i in range(3)])
        for i in range(3):
            os.remove(self.path("p%d.tim" % i))
        os.remove(self.path("a.tim"))
        result = run(["-c", "face.pac"], self.dir, preexec_fn=file_size_limit(4096))
        self.check_run(result, ["face.pac" + CANNOT_WRITE + "\n"],
                       {"face000.bmp": read_tim(first).outputs[0]}, "face001.bmp")

    @unittest.skipUnless(can_mount(), NO_RIGHT + "needs root and a mount namespace (unshare)")
    def test_small_file_system(self):
        """A real full disk (ENOSPC), on a 64 KiB tmpfs mounted in a mount
        namespace of the run's own; what the run leaves is copied out."""
        make_tim(self.path("b.tim"), "--flags", 2, "--width", 300, "--height", 200)
        os.mkdir(self.path("out"))
        os.mkdir(self.path("left"))
        script = ('mount -t tmpfs -o size=64k grelvo-test out || exit 99; '
                  '"$0" -c "*.tim" out; status=$?; cp -a out/. left/; exit $status')
        result = subprocess.run([UNSHARE, "-m", "--propagation", "private", "sh", "-c",
                                 script, GRELVO], cwd=self.dir, env=run_env(),
                                capture_output=True, timeout=120)
        if result.returncode == 99:
            skip_without_right(self, "tmpfs cannot be mounted here: %s"
                               % result.stderr.decode())
        self.assertEqual(result.stdout.decode(),
                         console(["a.tim\n", "b.tim" + CANNOT_WRITE + "\n"], ""))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "grelvo: out/b.bmp: No space left on device "
                                                 "(the unfinished file is removed)\n")
        check_outputs(self, self.path("left"), single_file_outputs("a", read_tim(self.small)))


class CannotCreate(TempFolder):
    def test_output_name_taken_by_a_folder(self):
        """b.bmp is a folder: its save cannot create the file. a.bmp,
        saved before, stays; the folder is not touched."""
        small = make_tim(self.path("a.tim"), "--flags", 8, "--width", 2, "--height", 2)
        make_tim(self.path("b.tim"), "--flags", 2, "--width", 2, "--height", 2)
        make_tim(self.path("c.tim"), "--flags", 2, "--width", 2, "--height", 2)
        os.mkdir(self.path("b.bmp"))
        result = run(["-c", "*.tim"], self.dir)
        self.assertEqual(result.stdout.decode(),
                         console(["a.tim\n", "b.tim" + CANNOT_CREATE + "\n"], ""))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "grelvo: ./b.bmp: Is a directory\n")
        self.assertTrue(os.path.isdir(self.path("b.bmp")))
        check_bmp(self, self.path("a.bmp"), read_tim(small).outputs[0])
        self.assertFalse(os.path.exists(self.path("c.bmp")))

    def test_folder_without_write_permission(self):
        prefix = as_nobody()
        if prefix is None:
            skip_without_right(self, "root, and nobody cannot run the program here: "
                               "permissions do not apply")
        make_tim(self.path("a.tim"), "--flags", 9, "--width", 2, "--height", 2)
        os.mkdir(self.path("out"))
        os.chmod(self.path("out"), 0o555)
        os.chmod(self.dir, 0o755)
        os.chmod(self.path("a.tim"), 0o644)
        result = run(["-c", "a.tim", "out"], self.dir, prefix=prefix)
        self.assertEqual(result.stdout.decode(),
                         console(["a.tim" + CANNOT_CREATE + "\n"], ""))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "grelvo: out/a.bmp: Permission denied\n")
        self.assertEqual(os.listdir(self.path("out")), [])


class InputCannotBeOpened(TempFolder):
    """A file the search found that cannot be opened: its name, the
    message on a line of its own, and the run goes on with the next file;
    the run ends with status 1."""

    def expect(self, result, lines, errors):
        self.assertEqual(result.stdout.decode(), console(lines))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), errors)

    def test_permission_denied(self):
        prefix = as_nobody()
        if prefix is None:
            skip_without_right(self, "root, and nobody cannot run the program here: "
                               "permissions do not apply")
        good = make_tim(self.path("b.tim"), "--flags", 9, "--width", 2, "--height", 2)
        make_tim(self.path("a.tim"), "--flags", 9, "--width", 2, "--height", 2)
        make_tim(self.path("face.pac"), "--flags", 9, "--width", 2, "--height", 2)
        os.chmod(self.dir, 0o777)
        os.chmod(self.path("b.tim"), 0o644)
        os.chmod(self.path("a.tim"), 0)
        os.chmod(self.path("face.pac"), 0)
        for ems in ("", "off"):
            with self.subTest(ems=ems):
                result = run(["-c", "*"], self.dir, prefix=prefix, env={"GRELVO_EMS": ems})
                self.expect(result, ["a.tim" + CANNOT_READ_INPUT + "\n", "b.tim\n",
                                     "face.pac" + CANNOT_READ_INPUT + "\n"],
                            "grelvo: a.tim: Permission denied\n"
                            "grelvo: face.pac: Permission denied\n")
                check_outputs(self, self.dir, {"b.bmp": read_tim(good).outputs[0]})
                os.remove(self.path("b.bmp"))

    def test_folder_that_cannot_be_searched(self):
        """A folder that may be entered but not listed (mode 300): its
        pattern is an error with the system's reason, and the run goes on
        with the next name."""
        prefix = as_nobody()
        if prefix is None:
            skip_without_right(self, "root, and nobody cannot run the program here: "
                               "permissions do not apply")
        good = make_tim(self.path("b.tim"), "--flags", 9, "--width", 2, "--height", 2)
        os.makedirs(self.path("u", "in"))
        make_tim(self.path("u", "in", "a.tim"), "--flags", 9, "--width", 2, "--height", 2)
        os.mkdir(self.path("out"))
        for folder, mode in ((self.dir, 0o755), (self.path("u"), 0o755),
                             (self.path("u", "in"), 0o300), (self.path("out"), 0o777)):
            os.chmod(folder, mode)
        os.chmod(self.path("b.tim"), 0o644)
        result = run(["-c", "u/in/*.tim", "b.tim", "out"], self.dir, prefix=prefix)
        self.expect(result, ["b.tim\n"],
                    "grelvo: u/in/*.tim: cannot search u/in/: Permission denied\n")
        check_outputs(self, self.path("out"), {"b.bmp": read_tim(good).outputs[0]})

    def test_removed_while_the_run_waits(self):
        """The run shows a.tim and waits for a key; b.tim is removed before
        the key comes; c.tim is read as usual."""
        for name in ("a", "b", "c"):
            make_tim(self.path(name + ".tim"), "--flags", 9, "--width", 2, "--height", 2)
        process = subprocess.Popen([GRELVO, "*.tim"], cwd=self.dir,
                                   env=run_env({"GRELVO_MACHINE": "pc9821"}),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        seen = b""
        deadline = time.time() + 30
        while b"\x07" not in seen and time.time() < deadline:
            seen += os.read(process.stdout.fileno(), 100)
        self.assertIn(b"a.tim\x07", seen)
        os.remove(self.path("b.tim"))
        out, err = process.communicate(b"ss", timeout=60)
        self.assertEqual((seen + out).decode(),
                         console(["a.tim\x07\n", "b.tim" + CANNOT_READ_INPUT + "\n",
                                  "c.tim\x07\n"]))
        self.assertEqual(process.returncode, 1)
        # Each line of standard error follows the console line it is about.
        self.assertEqual(err.decode(), "grelvo: saved ./a.bmp\n"
                                       "grelvo: b.tim: No such file or directory\n"
                                       "grelvo: saved ./c.bmp\n")
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.endswith(".bmp")),
                         ["a.bmp", "c.bmp"])

    def test_dangling_symlink_is_not_found(self):
        """The search takes only what it can see as a regular file: a
        dangling link is passed over like a folder."""
        good = make_tim(self.path("b.tim"), "--flags", 9, "--width", 2, "--height", 2)
        os.symlink("missing.tim", self.path("a.tim"))
        result = run(["-c", "*.tim"], self.dir)
        self.assertEqual(result.stdout.decode(), console(["b.tim\n"]))
        self.assertEqual(result.returncode, 0)
        check_outputs(self, self.dir, {"b.bmp": read_tim(good).outputs[0]})


EMS_CALL = re.compile(r"^ems: (\w+)(.*)$")


class EmsFaults(TempFolder):
    """Whatever the EMS driver does, every file is read and the output is
    byte for byte that of a run without EMS."""

    def setUp(self):
        super().setUp()
        make_tim(self.path("m4.tim"), "--flags", 8, "--width", 5, "--height", 7, "--cluts", 3)
        make_tim(self.path("e8.tim"), "--flags", 9, "--width", 33, "--height", 20)
        make_tim(self.path("rgb.tim"), "--flags", 2, "--width", 70, "--height", 300)
        # Two real files where the shared corpus is there; a clone without
        # it gets stand-ins of the TIM writer's.
        if corpus_missing():
            make_tim(self.path("nlh_t4.tim"), "--flags", 8, "--width", 64, "--height", 64)
            make_tim(self.path("psn_logo.tim"), "--flags", 9, "--width", 100, "--height", 40)
        else:
            for name in ("nlh_t4.tim", "psn_logo.tim"):
                shutil.copy(os.path.join(CORPUS_TIM, name), self.path(name))

    def convert(self, ems):
        out = self.path("out-" + (ems or "default").replace(",", "_"))
        os.mkdir(out)
        result = run(["-c", "*.tim", out], self.dir,
                     env={"GRELVO_EMS": ems, "GRELVO_EMS_TRACE": "1"})
        self.assertEqual(result.returncode, 0, result.stderr)
        calls = [EMS_CALL.match(line).groups() for line in result.stderr.decode().splitlines()]
        files = {n: read_bytes(os.path.join(out, n)) for n in os.listdir(out)}
        return calls, files

    def test_every_driver_fault_reads_the_files_plainly(self):
        _, plain = self.convert("off")
        self.assertEqual(len(plain), 3 + 1 + 1 + 1 + 1)
        _, cached = self.convert("")
        self.assertEqual(cached, plain)
        for fault, check in [("refuse-allocate", self.nothing_loaded),
                             ("fail-name", self.loaded_unnamed),
                             ("fail-load", self.load_failed)]:
            with self.subTest(fault):
                calls, files = self.convert(fault)
                self.assertEqual(files, plain)
                check([c for c in calls if c[0] != "findname" and c[0] != "exist"])
                self.every_handle_freed(calls)

    def nothing_loaded(self, calls):
        self.assertEqual({name for name, _ in calls}, {"allocate"})
        self.assertTrue(all(args.endswith("-> 0") for _, args in calls))

    def loaded_unnamed(self, calls):
        names = [name for name, _ in calls]
        self.assertEqual(names, ["allocate", "setname", "load", "free"] * 5)
        self.assertTrue(all(not a.endswith("-> 0") for n, a in calls if n == "setname"))

    def load_failed(self, calls):
        names = [name for name, _ in calls]
        self.assertEqual(names, ["allocate", "setname", "load", "free"] * 5)
        self.assertTrue(all(a.endswith("-> -1") for n, a in calls if n == "load"))

    def every_handle_freed(self, calls):
        handles = [a.split("-> ")[1] for n, a in calls if n == "allocate"]
        freed = [a.split()[0] for n, a in calls if n == "free"]
        self.assertEqual(sorted(h for h in handles if h != "0"), sorted(freed))

    def test_leftover_copy_is_freed_first(self):
        calls, files = self.convert("leftover")
        _, plain = self.convert("off")
        self.assertEqual(files, plain)
        self.assertEqual(calls[0][0], "leftover")
        handle = calls[0][1].split()[0]
        # The first thing the run does with EMS is find and free it.
        self.assertEqual(calls[1:4], [("exist", " 1"), ("findname", " EF_TMP -> " + handle),
                                      ("free", " %s -> 0" % handle)])
        self.every_handle_freed(calls[4:])


if __name__ == "__main__":
    main()
