"""Saves that replace files. The name always holds a complete file, the old
one or the new one, whatever happens: a kill at any moment, links and
renames that fail, eight runs writing into one folder at once. What the old
file was is kept as cp keeps it (its mode; owner and group as root; a
symbolic link's file), a hard link to it keeps the old file, and a folder
that takes no new name gets the file written in place, as cp writes it.
File systems without O_TMPFILE, kernels that cannot link an unnamed file,
and case-insensitive folders are played by a preloaded stand-in
(tests/support/fs_faults.cpp). Every check of a file is a byte comparison
with a reference run's file, and each reference file is checked against
the reference reading of its input with Pillow."""

import fcntl
import os
import shutil
import subprocess
import threading
import time

from PIL import Image

from grelvo_e2e import (CANNOT_WRITE, GRELVO, TempFolder, check_outputs, console, fs_faults, main,
                        make_tim, read_bytes, read_tim, run, run_env, single_file_outputs,
                        skip_without_right)
from test_faults import as_nobody

NOBODY = 65534

# Three inputs of the three depths, large enough that a save takes a
# moment: (name, make_tim options).
INPUTS = [("a", "--flags 9 --width 512 --height 1024"),
          ("b", "--flags 8 --width 256 --height 512 --cluts 3"),
          ("c", "--flags 2 --width 300 --height 700")]


def files_of(folder):
    """{name: bytes} of every entry of folder, dot files included."""
    return {n: read_bytes(os.path.join(folder, n)) for n in os.listdir(folder)}


class Replacing(TempFolder):
    """out/ holds the files of the old inputs (old/*.tim); the runs convert
    the new ones (new/*.tim, other pixels under the same names) into it."""

    def setUp(self):
        super().setUp()
        expected = {}
        for kind, seed in (("old", 1), ("new", 2)):
            os.mkdir(self.path(kind))
            os.mkdir(self.path("ref-" + kind))
            want = {}
            for name, options in INPUTS:
                data = make_tim(self.path(kind, name + ".tim"), *options.split(), "--seed", seed)
                want.update(single_file_outputs(name, read_tim(data)))
            result = run(["-c", kind + "/*.tim", "ref-" + kind], self.dir)
            self.assertEqual(result.returncode, 0, result.stderr)
            check_outputs(self, self.path("ref-" + kind), want)
            expected[kind] = files_of(self.path("ref-" + kind))
        self.old, self.new = expected["old"], expected["new"]
        self.assertEqual(sorted(self.old), sorted(self.new))
        self.assertTrue(all(self.old[n] != self.new[n] for n in self.old))

    def fresh_out(self, files=None):
        shutil.rmtree(self.path("out"), ignore_errors=True)
        os.mkdir(self.path("out"))
        for name, data in (self.old if files is None else files).items():
            self.write(os.path.join("out", name), data)

    def start(self, env=None, out="out"):
        return subprocess.Popen([GRELVO, "-c", "new/*.tim", out], cwd=self.dir,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=run_env(env))

    def assert_every_name_complete(self, allow_leftovers):
        """Each name holds the old file or the new one, byte for byte; the
        only other entries a kill may leave are temporary files."""
        files = files_of(self.path("out"))
        for name in self.old:
            self.assertIn(name, files)
            self.assertIn(files[name], (self.old[name], self.new[name]), name)
        others = [n for n in files if n not in self.old]
        if allow_leftovers:
            self.assertTrue(all(n.startswith(".grelvo-") and n.endswith(".part")
                                for n in others), others)
        else:
            self.assertEqual(others, [])

    def test_a_kill_at_any_moment_leaves_every_name_complete(self):
        """SIGKILL at moments spread over a whole run that replaces every
        file; a later run removes any temporary file the kill left."""
        self.fresh_out()
        began = time.monotonic()
        process = self.start()
        process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0)
        length = time.monotonic() - began
        for step in range(20):
            with self.subTest(step=step):
                self.fresh_out()
                process = self.start()
                time.sleep(length * step / 20)
                process.kill()
                process.communicate(timeout=120)
                self.assert_every_name_complete(allow_leftovers=True)
        process = self.start()
        out, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0, err)
        self.assertEqual(files_of(self.path("out")), self.new)

    def test_failed_links_and_renames_keep_the_old_files(self):
        """A link or rename that fails ends the run with the reason; every
        old file is still there, whole, and nothing else."""
        for faults, reason in (("link-error", "Input/output error"),
                               ("rename-error", "Input/output error"),
                               ("no-tmpfile,rename-error", "Input/output error")):
            with self.subTest(faults):
                self.fresh_out()
                process = self.start(fs_faults(faults))
                out, err = process.communicate(timeout=120)
                self.assertEqual(process.returncode, 1)
                self.assertEqual(out.decode(), console(["a.tim" + CANNOT_WRITE + "\n"], ""))
                self.assertEqual(err.decode(), "grelvo: out/a.bmp: %s (the unfinished file is "
                                               "removed)\n" % reason)
                self.assertEqual(files_of(self.path("out")), self.old)

    def test_eight_runs_at_once_into_one_folder(self):
        """Eight runs at once, first into an empty folder (each name made
        by all of them), then twice over its files; a reader that opens
        each name all the while never finds it missing."""
        self.fresh_out({})
        for round in range(3):
            with self.subTest(round=round):
                missing = []
                stop = threading.Event()

                def read_names():
                    while not stop.is_set():
                        for name in self.old:
                            try:
                                os.close(os.open(self.path("out", name), os.O_RDONLY))
                            except FileNotFoundError:
                                missing.append(name)
                reader = threading.Thread(target=read_names)
                if round > 0:
                    reader.start()
                processes = [self.start() for _ in range(8)]
                results = [p.communicate(timeout=120) + (p.returncode,) for p in processes]
                stop.set()
                if round > 0:
                    reader.join()
                for out, err, status in results:
                    self.assertEqual((status, err), (0, b""))
                self.assertEqual(missing, [])
                self.assertEqual(files_of(self.path("out")), self.new)

    def test_what_the_old_file_was(self):
        """As root: a 0640 file of another user keeps its mode, owner and
        group, as cp leaves them; a hard link to it keeps the old file; a
        symbolic link's file is written, the link kept; a link to nothing
        is not written through, as cp does not."""
        if os.geteuid() != 0:
            skip_without_right(self, "needs root, to give the old file another owner")
        self.fresh_out()
        os.mkdir(self.path("twin"))
        for folder in ("out", "twin"):
            self.write(os.path.join(folder, "a.bmp"), self.old["a.bmp"])
            os.chown(self.path(folder, "a.bmp"), NOBODY, NOBODY)
            os.chmod(self.path(folder, "a.bmp"), 0o640)
        os.link(self.path("out", "a.bmp"), self.path("kept.bmp"))
        os.mkdir(self.path("elsewhere"))
        for name in ("b000.bmp", "b001.bmp", "b002.bmp"):
            os.replace(self.path("out", name), self.path("elsewhere", name))
            os.symlink("../elsewhere/" + name, self.path("out", name))
        os.remove(self.path("out", "c.bmp"))
        os.symlink("missing.bmp", self.path("out", "c.bmp"))
        process = self.start()
        out, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(err.decode(), "grelvo: out/c.bmp: a symbolic link to a file that does "
                                       "not exist (-> missing.bmp): not written through it, as "
                                       "cp does not\n")
        self.assertEqual(read_bytes(self.path("out", "a.bmp")), self.new["a.bmp"])
        copied = subprocess.run(["cp", self.path("ref-new", "a.bmp"), self.path("twin", "a.bmp")])
        self.assertEqual(copied.returncode, 0)
        ours, theirs = os.stat(self.path("out", "a.bmp")), os.stat(self.path("twin", "a.bmp"))
        self.assertEqual((ours.st_mode, ours.st_uid, ours.st_gid),
                         (theirs.st_mode, theirs.st_uid, theirs.st_gid))
        self.assertEqual(read_bytes(self.path("kept.bmp")), self.old["a.bmp"])
        for name in ("b000.bmp", "b001.bmp", "b002.bmp"):
            self.assertTrue(os.path.islink(self.path("out", name)))
            self.assertEqual(read_bytes(self.path("elsewhere", name)), self.new[name])
        # cp refuses the link to nothing too.
        refused = subprocess.run(["cp", self.path("ref-new", "c.bmp"), self.path("out", "c.bmp")],
                                 capture_output=True)
        self.assertNotEqual(refused.returncode, 0)
        self.assertFalse(os.path.exists(self.path("out", "missing.bmp")))

    def folder_as_nobody(self, name, mode, files):
        """out-like folder name of root's with mode, holding files
        ({name: (owner, mode)}) of the old bytes."""
        os.mkdir(self.path(name))
        for file, (owner, file_mode) in files.items():
            self.write(os.path.join(name, file), self.old[file])
            os.chown(self.path(name, file), owner, owner)
            os.chmod(self.path(name, file), file_mode)
        os.chmod(self.path(name), mode)

    def test_folders_that_take_no_new_name(self):
        """As nobody, beside cp: a read-only folder holding a file nobody
        may write, and a sticky world-writable folder holding such a file
        of root's and one of nobody's own. Where cp writes, grelvo writes,
        in place where the folder refuses the new name (and says so)."""
        prefix = as_nobody()
        if prefix is None:
            skip_without_right(self, "root, and nobody cannot run the program here: "
                               "permissions do not apply")
        os.chmod(self.dir, 0o755)
        for folder in ("new", "ref-new"):
            os.chmod(self.path(folder), 0o755)
            for name in os.listdir(self.path(folder)):
                os.chmod(self.path(folder, name), 0o644)
        root = os.geteuid()
        cases = [("read-only", 0o555, {"a.bmp": (root, 0o666)}, ["a.bmp"]),
                 ("sticky", 0o1777, {"a.bmp": (root, 0o666), "c.bmp": (NOBODY, 0o644)},
                  ["a.bmp"])]
        for label, mode, files, in_place in cases:
            with self.subTest(label):
                folder, twin = label, label + "-cp"
                self.folder_as_nobody(folder, mode, files)
                self.folder_as_nobody(twin, mode, files)
                inodes = {n: os.stat(self.path(folder, n)).st_ino for n in files}
                args = ["-c"] + ["new/%s.tim" % n[0] for n in sorted(files)] + [folder]
                result = run(args, self.dir, prefix=prefix)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr.decode(), "".join(
                    "grelvo: %s/%s: written in place, as cp writes it: its folder takes no new "
                    "name, so the old file could not be replaced whole\n" % (folder, n)
                    for n in in_place))
                for name in files:
                    copied = subprocess.run(prefix + ["cp", self.path("ref-new", name),
                                                      self.path(twin, name)])
                    self.assertEqual(copied.returncode, 0)
                    self.assertEqual(read_bytes(self.path(folder, name)), self.new[name])
                    self.assertEqual(read_bytes(self.path(twin, name)), self.new[name])
                    # In place: the same file; replaced: another.
                    same = os.stat(self.path(folder, name)).st_ino == inodes[name]
                    self.assertEqual(same, name in in_place, name)
                self.assertEqual(sorted(os.listdir(self.path(folder))), sorted(files))


class OtherFileSystems(TempFolder):
    """Saves where the file system or the kernel cannot do all that the
    usual way needs, played by the stand-in."""

    def setUp(self):
        super().setUp()
        self.expected = {}
        for name, options in INPUTS:
            data = make_tim(self.path(name + ".tim"), *options.split(), "--seed", 3)
            self.expected.update(single_file_outputs(name, read_tim(data)))

    def test_without_tmpfile_and_without_links_from_a_descriptor(self):
        """No O_TMPFILE (FAT), or unnamed files that cannot be linked (no
        /proc): new files and replacing ones are saved as usual, as BMP
        and as PNG, and nothing else is left in the folder."""
        for faults in ("no-tmpfile", "no-link"):
            for png in (False, True):
                with self.subTest(faults=faults, png=png):
                    out = self.path("out")
                    shutil.rmtree(out, ignore_errors=True)
                    os.mkdir(out)
                    for attempt in ("new", "replacing"):
                        args = (["--png"] if png else []) + ["-c", "*.tim", "out"]
                        result = run(args, self.dir, env=fs_faults(faults))
                        self.assertEqual((result.returncode, result.stderr), (0, b""), attempt)
                        names = sorted(os.listdir(out))
                        if png:
                            self.assertEqual(names, sorted(n[:-4] + ".png" for n in self.expected))
                            self.check_png_files(out)
                        else:
                            check_outputs(self, out, self.expected)
                            self.assertEqual(names, sorted(self.expected))

    def check_png_files(self, out):
        """Each PNG file has the pixels its BMP file has."""
        os.makedirs(self.path("bmp"), exist_ok=True)
        result = run(["-c", "*.tim", "bmp"], self.dir)
        self.assertEqual(result.returncode, 0)
        for name in self.expected:
            with Image.open(os.path.join(out, name[:-4] + ".png")) as png, \
                    Image.open(self.path("bmp", name)) as bmp:
                self.assertEqual(png.convert("RGB").tobytes(), bmp.convert("RGB").tobytes(), name)

    def test_leftovers_of_ended_runs_are_removed(self):
        """Temporary files of processes that are gone are removed by the
        next run into their folder; those of a live process, or of one
        whose file a live process holds locked (a run of another PID
        namespace), are kept."""
        ended = subprocess.Popen(["true"])
        ended.wait()
        gone = ended.pid
        os.mkdir(self.path("out"))
        names = {"dead": ".grelvo-%d-3.part" % gone, "live": ".grelvo-%d-0.part" % os.getpid(),
                 "locked": ".grelvo-%d-7.part" % gone, "other": ".grelvo-x-1.part"}
        for name in names.values():
            self.write(os.path.join("out", name), b"unfinished")
        with open(self.path("out", names["locked"]), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            result = run(["-c", "a.tim", "out"], self.dir, env=fs_faults("no-tmpfile"))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(), "grelvo: out/: removed 1 unfinished file of runs "
                                                 "that have ended (.grelvo-*.part)\n")
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         sorted(["a.bmp", names["live"], names["locked"], names["other"]]))

    def test_names_that_differ_in_case_on_a_case_insensitive_folder(self):
        """A.tim and a.tim: two files in a folder that tells names apart by
        case, and still two (the second under its whole file name) in one
        that does not, whose folding the run finds out itself."""
        os.mkdir(self.path("in"))
        first = read_tim(make_tim(self.path("in", "A.tim"), "--flags", 9, "--width", 2,
                                  "--height", 2, "--seed", 4))
        second = read_tim(make_tim(self.path("in", "a.tim"), "--flags", 8, "--width", 2,
                                   "--height", 3, "--seed", 5))
        os.mkdir(self.path("plain"))
        os.mkdir(self.path("folding"))
        result = run(["-c", "in/*.tim", "plain"], self.dir)
        self.assertEqual(result.returncode, 0)
        check_outputs(self, self.path("plain"), {"A.bmp": first.outputs[0],
                                                 "a.bmp": second.outputs[0]})
        result = run(["-c", "in/*.tim", "folding"], self.dir, env=fs_faults("fold=folding/"))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        # The folder keeps its names in lower case; the input seen second
        # takes its whole name.
        seen = [line for line in result.stdout.decode().splitlines()[2:] if line]
        outputs = {"A.tim": first.outputs[0], "a.tim": second.outputs[0]}
        check_outputs(self, self.path("folding"), {"a.bmp": outputs[seen[0]],
                                                   "a.tim.bmp": outputs[seen[1]]})


if __name__ == "__main__":
    main()
