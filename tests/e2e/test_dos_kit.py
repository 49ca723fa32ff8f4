"""The DOS kit and start-up on DOSBox, an IBM-compatible machine: the
machine test answers "not a PC-98", no GA-1024 driver is found, EMS is
seen as configured, a key put into the keyboard buffer is read once and
then no key is waiting, and the random generator gives the kit's
sequence (KITPROBE.COM, tests/dos/kit_probe.cpp). ESC waiting in the
keyboard buffer stops a converter run after its first image, as ESC typed
ahead on the terminal stops the Linux build. And the
start-up code that runs before the processor test, and the message path
after it, hold only 8086 instructions, so that an older processor gets
the message instead of a hang."""

import os
import re
import shutil
import subprocess
import unittest

from dosbox_e2e import (DOS_BUILD, Batch, DosSessions, lf_lines, read_log,
                        read_status, sessions_with_and_without_ems)
from grelvo_e2e import CORPUS_TIM, main, needs_corpus, run_on_terminal


PROGRAMS = ("GRELVO.COM", "KITPROBE.COM")
# Two files: ESC is seen after the first one's image is saved.
ESC_FILES = ["nlh_t4.tim", "psn_ball.tim"]


def kit_random_sequence(count):
    """The kit's generator: bits 16-30 of x = x * 22695477 + 1 (mod 2^32),
    x starting at 1."""
    x, values = 1, []
    for _ in range(count):
        x = (x * 22695477 + 1) & 0xFFFFFFFF
        values.append((x >> 16) & 0x7FFF)
    return values


def probe_values(folder, log):
    values = {}
    for line in read_log(folder, log).decode("ascii").splitlines():
        key, _, value = line.partition(" ")
        values[key] = value
    return values


def prepare_kit_runs(folder, ems):
    batch = Batch()
    batch.run("KITPROBE.COM", "PROBE.LOG")
    batch.run("KITPROBE.COM ESC", "STUFF1.LOG")
    batch.run("KITPROBE.COM", "KEY.LOG")
    if ems:
        for name in ESC_FILES:
            shutil.copy(os.path.join(CORPUS_TIM, name), os.path.join(folder, name.upper()))
        batch.run("KITPROBE.COM ESC", "STUFF2.LOG")
        batch.run("GRELVO.COM -c *.TIM", "ESC.LOG")
    return batch


@needs_corpus
class KitOnDos(DosSessions):
    PREFIX = "grelvo-dos-kit-"

    @classmethod
    def run_sessions(cls):
        cls.folders = sessions_with_and_without_ems(cls.root, prepare_kit_runs, PROGRAMS)
        cls.linux = os.path.join(cls.root, "linux")
        os.makedirs(cls.linux)
        for name in ESC_FILES:
            shutil.copy(os.path.join(CORPUS_TIM, name), os.path.join(cls.linux, name.upper()))
        cls.linux_escape = run_on_terminal(["-c", "*.TIM"], cls.linux, b"\x1b",
                                           env={"LANG": "ja_JP.SJIS"})

    def test_answers_on_an_ibm_compatible_machine(self):
        for ems, folder in self.folders.items():
            with self.subTest(ems=ems):
                self.assertEqual(read_status(folder, "PROBE.LOG"), 0)
                values = probe_values(folder, "PROBE.LOG")
                self.assertEqual(values["machine"], "0")
                self.assertEqual(values["ga_set_mode"], "-1")
                self.assertEqual(values["ems"], "1" if ems else "0")
                self.assertEqual(values["inkey"], "-1")
                self.assertEqual([int(v) for v in values["random"].split()],
                                 kit_random_sequence(8))

    def test_a_waiting_key_is_read_once(self):
        for ems, folder in self.folders.items():
            with self.subTest(ems=ems):
                self.assertEqual(probe_values(folder, "STUFF1.LOG"), {"stuffed": "0"})
                values = probe_values(folder, "KEY.LOG")
                self.assertEqual(values["inkey"], "27")
                self.assertEqual(values["inkey_again"], "-1")

    def test_escape_stops_a_conversion_as_on_linux(self):
        folder = self.folders[True]
        self.assertEqual(probe_values(folder, "STUFF2.LOG"), {"stuffed": "0"})
        log = lf_lines(read_log(folder, "ESC.LOG"))
        self.assertEqual(log, self.linux_escape.stdout)
        self.assertIn("中断します".encode("cp932"), log)
        self.assertEqual(read_status(folder, "ESC.LOG"), self.linux_escape.returncode)
        written = sorted(n.upper() for n in os.listdir(folder) if n.upper().endswith(".BMP"))
        self.assertEqual(written, [ESC_FILES[0].upper().replace(".TIM", ".BMP")])


def symbols(elf):
    out = subprocess.run(["nm", elf], capture_output=True, text=True, check=True).stdout
    return {parts[2]: int(parts[0], 16) for parts in
            (line.split() for line in out.splitlines()) if len(parts) == 3}


def instructions(elf, start, stop):
    """(address, bytes) of each instruction in [start, stop), decoded as
    8086 code."""
    out = subprocess.run(["objdump", "-d", "-m", "i8086",
                          "--start-address=%d" % start, "--stop-address=%d" % stop, elf],
                         capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)", line)
        if m:
            found.append((int(m.group(1), 16), bytes.fromhex(m.group(2))))
    return found


class StartUpCode(unittest.TestCase):

    def test_no_386_instruction_before_the_processor_test(self):
        elf = os.path.join(DOS_BUILD, "GRELVO.elf")
        self.assertTrue(os.path.exists(elf), "tools/build-dos.sh makes it")
        s = symbols(elf)
        self.assertEqual(s["_start"], 0x100)
        for start, stop in ((s["_start"], s["dos_start_386"]),
                            (s["not_386"], s["message_386"])):
            code = instructions(elf, start, stop)
            self.assertGreater(len(code), 5)
            for address, data in code:
                # Operand and address size prefixes and the 0Fh escape are
                # 386 (or 286) encodings; on an 8086 they are other
                # instructions altogether.
                self.assertNotIn(data[0], (0x66, 0x67, 0x0F), hex(address))


if __name__ == "__main__":
    main()
