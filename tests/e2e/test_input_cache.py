"""The input cache seen from the operating system, through strace: a single
.tim file is read from disk once and the per-row seeks of its save never
reach the system; face.pac is read through ordinary buffered reads."""

import os
import re
import shutil
import unittest

from grelvo_e2e import CORPUS_PACKS, TempFolder, main, make_tim, needs_corpus, run

STRACE = "/usr/bin/strace"
OPEN = re.compile(r'^open(?:at)?\((?:AT_FDCWD, )?"([^"]*)",.*\)\s+=\s+(\d+)')
ON_FD = re.compile(r'^(read|pread64|readv|preadv|lseek|close)\((\d+), ?(.*)\)\s+=\s+(-?\d+)')
READ_SIZE = re.compile(r', (\d+)(?:, \d+)?$')


def input_calls(trace_path, name):
    """The reads and seeks on every descriptor opened on a file called
    name: (number of opens, [(call, requested, result)], the furthest
    offset a read reached)."""
    fds, opens, calls, reach = {}, 0, [], 0
    with open(trace_path) as f:
        for text in f:
            m = OPEN.match(text)
            if m:
                if os.path.basename(m.group(1)) == name:
                    fds[int(m.group(2))] = 0  # its position
                    opens += 1
                continue
            m = ON_FD.match(text)
            if not m or int(m.group(2)) not in fds:
                continue
            call, fd, args, result = m.group(1), int(m.group(2)), m.group(3), int(m.group(4))
            if call == "close":
                del fds[fd]
                continue
            if call == "lseek":
                fds[fd] = result
            elif call in ("read", "readv"):
                fds[fd] += max(result, 0)
                reach = max(reach, fds[fd])
            size = READ_SIZE.search(args)
            calls.append((call, int(size.group(1)) if size else 0, result))
    return opens, calls, reach


@unittest.skipUnless(os.access(STRACE, os.X_OK), "strace is not installed")
class InputCache(TempFolder):
    def traced(self, args, env=None):
        trace = self.path("trace.txt")
        # A sanitized build's leak check cannot run under ptrace.
        env = dict(env or {})
        env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                      "detect_leaks=0"]))
        result = run(["-c"] + args, self.dir, env=env,
                     prefix=[STRACE, "-s", "0", "-o", trace, "-e", "signal=none",
                             "-e", "trace=open,openat,read,pread64,readv,preadv,lseek,close"])
        self.assertEqual(result.returncode, 0, result.stderr)
        return trace

    def test_single_file_is_read_once(self):
        """An 8-bit image of 800 rows of 1000 bytes, whose save reads the
        rows back bottom first: with the EMS copy the file is opened once,
        its bytes are read once and no seek reaches the system (the stream
        that stands for the copy is made on the handle the copy was read
        through); without EMS the same run seeks
        backwards through the file, a block of rows (at most 256 KiB) at a
        time: four blocks, three steps back."""
        size = len(make_tim(self.path("rows.tim"), "--flags", 9, "--width", 500,
                            "--height", 800))
        opens, calls, _ = input_calls(self.traced(["rows.tim"]), "rows.tim")
        self.assertEqual(opens, 1)
        reads = [c for c in calls if c[0] != "lseek"]
        self.assertEqual(sum(result for _, _, result in reads), size)
        self.assertLessEqual(len([c for c in calls if c[0] == "lseek"]), 2)

        _, plain, _ = input_calls(self.traced(["rows.tim"], {"GRELVO_EMS": "off"}), "rows.tim")
        seeks = [result for call, _, result in plain if call == "lseek"]
        backwards = [b for a, b in zip(seeks, seeks[1:]) if b < a]
        self.assertGreaterEqual(len(backwards), 3, seeks)

    @needs_corpus
    def test_pack_is_read_through_the_stream_buffer(self):
        """pack3 opened once as face.pac, read in whole blocks of the stream
        buffer's size, and only as far as the scan goes: its 24-bit image
        at 22528 ends it, a buffer of 64 KiB later at most, far before the
        end of the 258048 bytes (an EMS copy would read them all)."""
        shutil.copy(os.path.join(CORPUS_PACKS, "pack3.pac"), self.path("face.pac"))
        opens, calls, reach = input_calls(self.traced(["face.pac"]), "face.pac")
        self.assertEqual(opens, 1)
        reads = [c for c in calls if c[0] != "lseek"]
        self.assertTrue(reads)
        self.assertEqual({call for call, _, _ in reads}, {"read"})
        requested = {size for _, size, _ in reads}
        block = min(requested)
        self.assertGreaterEqual(block, 1024)
        self.assertTrue(all(size % block == 0 for size in requested), requested)
        self.assertGreater(reach, 22528)
        self.assertLessEqual(reach, 22528 + 65536)


if __name__ == "__main__":
    main()
