"""The DOS program's benchmark: GRELVO.COM on DOSBox-X's emulated PC-9821
(../shared/tools/dosbox-x, machine=pc98, core=normal, fixed cycles),
beside BARE.COM (bench/dos/bare.cpp), a program of our own that does the
same work and nothing more, built by the same tools/build-dos.sh.

    /usr/bin/python3 bench/dos_bench.py [--rounds R] [--images N]
        [--cycles 20000,8000] [--build DIR] [--dos-build DIR] [--grelvo COM]
        [--work DIR] [--jobs J]

Six cases, each on 640x480 images: 16-bit, 8-bit and 4-bit shown (grelvo
-k; BARE V16 with the same error diffusion in one tight loop, V8 and V4
only copying rows) and converted (grelvo -c; BARE C16, C8, C4 writing the
same BMP files). Every case runs with 1 image and with N copies of it
(--images, 2 to 8, default 8), so that the time a case takes an image is
(t(N) - t(1)) / (N - 1), with the program's start-up and end taken out.

Times come from the PC-9821's 24-bit time-stamp counter (bench/dos/
ticks.cpp, 307.2 kHz), read by TICKS.COM before and after each command of
the session's batch file. DOSBox-X runs that counter on its emulated
clock: at fixed cycles its counts are the instructions the machine ran
(about one cycle an instruction, whatever the instruction), the disk's
emulated transfer time included, and nothing the host does moves them. So
the sessions run at once (--jobs, default the number of sessions). What
does move them is where in the emulator's 1 ms time slices a command
starts: DOSBox-X lets a program that waits (for the disk's transfer time,
or a key check that finds none) lose the rest of its slice, so a span
comes out up to a millisecond or so longer or shorter for each wait. Each
round therefore runs the cases in another order (turned by one case, the
two programs in turn first) on images of another seed, and a figure's
spread is that of its rounds. The counter goes round every 54.6 s: every
span here stays well below (8 images of the slowest case, 16-bit shown at
8000 cycles, take 12 s, and took 37 s before the pixel loops were made
faster).

Before the table, every output is checked against another maker: each of
BARE's BMP files against grelvo's of the same image, byte for byte, and
BARE's screen after its last image (rows 0-463, dumped by BARE) against
the picture the Linux build's modelled PC-9821 shows at the last prompt
of the same images (--build's grelvo, GRELVO_MACHINE=pc9821). A mismatch
fails the benchmark: the yardstick must do the same work.

--build DIR takes grelvo and make_tim from DIR (default build-bench,
configured as a Release build and built when one is missing); --dos-build
DIR takes GRELVO.COM, BARE.COM and TICKS.COM from DIR, built there by
tools/build-dos.sh (default build-dos-bench); --grelvo COM times that
GRELVO.COM instead (another build's, to compare two; its screens and files
are checked all the same). --work DIR keeps the sessions' folders
(default: a temporary folder, removed at the end).
Needs DOSBox-X, Xvfb (tools/install-deps.sh test) and Pillow."""

import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

from dosbox_e2e import bmp_files  # noqa: E402
from xvfb_support import start_xvfb, stop_xvfb  # noqa: E402

DOSBOX_X = os.path.join(REPO, "..", "shared", "tools", "dosbox-x", "dosbox-x")
TICK_RATE = 307200.0   # counts a second
COUNTER_RANGE = 1 << 24
SESSION_LIMIT = 600    # wall seconds; a session of the six cases takes about one
SCREEN_WIDTH, SCREEN_ROWS = 640, 464

# name, depth, grelvo's option, BARE's mode
CASES = [
    ("16-bit shown", 16, "-k", "V16"),
    ("16-bit converted (-c)", 16, "-c", "C16"),
    ("8-bit shown", 8, "-k", "V8"),
    ("4-bit shown", 4, "-k", "V4"),
    ("8-bit converted", 8, "-c", "C8"),
    ("4-bit converted", 4, "-c", "C4"),
]
NAMES = "ABCDEFGH"


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--images", type=int, default=8)
    parser.add_argument("--cycles", default="20000,8000")
    parser.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--dos-build", default=os.path.join(REPO, "build-dos-bench"))
    parser.add_argument("--grelvo")
    parser.add_argument("--work")
    parser.add_argument("--jobs", type=int, default=0)
    args = parser.parse_args()
    if not 2 <= args.images <= len(NAMES):
        parser.error("--images takes 2 to %d" % len(NAMES))
    args.cycles = [int(c) for c in args.cycles.split(",")]
    args.build, args.dos_build = os.path.abspath(args.build), os.path.abspath(args.dos_build)
    args.work = args.work and os.path.abspath(args.work)
    args.grelvo = args.grelvo and os.path.abspath(args.grelvo)
    return args


def build(args):
    """The Linux build's grelvo and make_tim, and the DOS programs."""
    grelvo = os.path.join(args.build, "grelvo")
    make_tim = os.path.join(args.build, "tools", "make_tim")
    if not (os.path.exists(grelvo) and os.path.exists(make_tim)):
        subprocess.run(["cmake", "-S", REPO, "-B", args.build, "-DCMAKE_BUILD_TYPE=Release"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", args.build, "-j%d" % os.cpu_count(),
                        "--target", "grelvo", "make_tim"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(REPO, "tools", "build-dos.sh"), args.dos_build], check=True,
                   stdout=subprocess.DEVNULL)
    return grelvo, make_tim


def make_images(make_tim, folder, seed):
    """One 640x480 TIM file of each depth: {depth: path}."""
    os.makedirs(folder, exist_ok=True)
    images = {}
    for depth, flags, units in ((16, 2, 640), (8, 9, 320), (4, 8, 160)):
        path = os.path.join(folder, "I%d.TIM" % depth)
        subprocess.run([make_tim, path, "--flags", str(flags), "--width", str(units),
                        "--height", "480", "--seed", str(seed)], check=True)
        images[depth] = path
    return images


class Session:
    """One DOSBox-X session: every case, both programs, 1 and N images;
    round r runs the cases turned by r, and the programs in turn first."""

    def __init__(self, folder, cycles, images, count, round_number):
        self.folder, self.cycles, self.count = folder, cycles, count
        self.lines = ["@ECHO OFF"]
        self.spans = []   # (case, program, images)
        for depth, path in images.items():
            for sub, copies in (("1", 1), ("N", count)):
                target = os.path.join(folder, "I%d" % depth, sub)
                os.makedirs(target)
                for name in NAMES[:copies]:
                    shutil.copy(path, os.path.join(target, name + ".TIM"))
        turn = round_number % len(CASES)
        programs = ("grelvo", "bare") if round_number % 2 == 0 else ("bare", "grelvo")
        for case, depth, option, mode in CASES[turn:] + CASES[:turn]:
            for program in programs:
                for sub, copies in (("1", 1), ("N", count)):
                    label = self.label(case, program, copies)
                    self.lines.append(self.command(label, program, depth, option, mode, sub,
                                                   copies))
                    self.spans.append((case, program, copies))

    def label(self, case, program, copies):
        number = [c[0] for c in CASES].index(case)
        return "%s%d%s" % ("G" if program == "grelvo" else "B", number, "N" if copies > 1 else "1")

    def command(self, label, program, depth, option, mode, sub, copies):
        files = "I%d\\%s" % (depth, sub)
        if program == "grelvo":
            out = ""
            if option == "-c":
                os.makedirs(os.path.join(self.folder, label))
                out = " " + label
            run = "GRELVO.COM %s %s\\*.TIM%s" % (option, files, out)
        else:
            if mode.startswith("C"):
                os.makedirs(os.path.join(self.folder, label))
                target = label
            else:
                target = label + ".RAW"
            names = " ".join("%s\\%s.TIM" % (files, n) for n in NAMES[:copies])
            run = "BARE.COM %s %s %s" % (mode, target, names)
        return "\r\n".join(["TICKS.COM %s >> TIMES.TXT" % label,
                            "%s > %s.LOG" % (run, label),
                            "TICKS.COM %s >> TIMES.TXT" % label])

    def run(self, dos_build, grelvo_com):
        for name in ("GRELVO.COM", "BARE.COM", "TICKS.COM"):
            shutil.copy(os.path.join(dos_build, name), self.folder)
        if grelvo_com:
            shutil.copy(grelvo_com, os.path.join(self.folder, "GRELVO.COM"))
        with open(os.path.join(self.folder, "RUN.BAT"), "w", newline="") as f:
            f.write("\r\n".join(self.lines) + "\r\n")
        home = tempfile.mkdtemp(prefix="grelvo-dos-bench-")
        conf = os.path.join(home, "dosbox-x.conf")
        with open(conf, "w") as f:
            f.write("\n".join([
                "[sdl]", "output=surface", "showmenu=false",
                "[dosbox]", "machine=pc98", "memsize=16",
                "[cpu]", "core=normal", "cputype=auto", "cycles=fixed %d" % self.cycles,
                "[mixer]", "nosound=true",
                "[dos]", "xms=true", "ems=true",
                "[autoexec]", "mount c \"%s\"" % self.folder, "c:", "call RUN.BAT", "exit",
                ""]))
        server, display = start_xvfb(shutil.which("Xvfb"))
        env = dict(os.environ, HOME=home, DISPLAY=display, SDL_VIDEODRIVER="x11",
                   SDL_AUDIODRIVER="dummy")
        env.pop("WAYLAND_DISPLAY", None)
        try:
            # A program that hangs leaves its stamp missing (seconds()
            # names it) once DOSBox-X ends itself.
            subprocess.run([DOSBOX_X, "-nopromptfolder", "-fastlaunch", "-nogui",
                            "-time-limit", str(SESSION_LIMIT), "-conf", conf], env=env,
                           cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=SESSION_LIMIT + 60)
        finally:
            stop_xvfb(server)
            shutil.rmtree(home, ignore_errors=True)

    def seconds(self):
        """{(case, program, images): seconds between the span's stamps}."""
        if not os.path.exists(os.path.join(self.folder, "TIMES.TXT")):
            raise SystemExit("%s: no time stamps: the session did not run" % self.folder)
        with open(os.path.join(self.folder, "TIMES.TXT")) as f:
            stamps = [line.split() for line in f if line.strip()]
        if len(stamps) != 2 * len(self.spans):
            raise SystemExit("%s: %d time stamps, not %d: %s never ended (see its .LOG)"
                             % (self.folder, len(stamps), 2 * len(self.spans),
                                stamps[-1][0] if stamps else "the first command"))
        spans = {}
        for i, key in enumerate(self.spans):
            start, end = int(stamps[2 * i][1]), int(stamps[2 * i + 1][1])
            spans[key] = ((end - start) % COUNTER_RANGE) / TICK_RATE
        return spans


def per_image(spans, case, program, count):
    return (spans[(case, program, count)] - spans[(case, program, 1)]) / (count - 1)


def linux_picture(grelvo, folder, count):
    """The Linux model's picture at the last of count prompts on folder's
    TIM files: rows 0-463 as RGB bytes."""
    dumps = tempfile.mkdtemp(prefix="grelvo-dos-bench-dumps-")
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(GRELVO_MACHINE="pc9821", GRELVO_SCREEN_DUMP=dumps)
        program = subprocess.Popen([grelvo, "*.TIM"], cwd=folder, env=env,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        for i in range(count):
            dump = os.path.join(dumps, "screen-%03d.bmp" % i)
            end = time.monotonic() + 120
            while not os.path.exists(dump) and program.poll() is None:
                if time.monotonic() > end:
                    program.kill()
                    raise SystemExit("the Linux model never showed prompt %d" % i)
                time.sleep(0.02)
            program.stdin.write(b"x")
            program.stdin.flush()
        program.stdin.close()
        program.wait(timeout=120)
        with Image.open(os.path.join(dumps, "screen-%03d.bmp" % (count - 1))) as image:
            return image.convert("RGB").tobytes()[:3 * SCREEN_WIDTH * SCREEN_ROWS]
    finally:
        shutil.rmtree(dumps, ignore_errors=True)


def tim_palette(path):
    """The colours of a TIM file's first table as 8-bit red, green, blue."""
    with open(path, "rb") as f:
        data = f.read(8 + 12 + 512)
    entries = data[16] | data[17] << 8
    colours = []
    for i in range(entries):
        c = data[20 + 2 * i] | data[21 + 2 * i] << 8
        colours.append(tuple((c >> s & 31) * 255 // 31 for s in (0, 5, 10)))
    return colours


def dump_picture(path, depth, image):
    """BARE's screen dump (palette indices) as RGB bytes."""
    if depth == 16:
        colours = [(51 * (i % 6), 51 * (i // 6 % 6), 51 * (i // 36)) for i in range(216)]
    else:
        colours = tim_palette(image)
    colours += [(0, 0, 0)] * (256 - len(colours))
    with open(path, "rb") as f:
        indices = f.read()
    return b"".join(bytes(colours[i]) for i in indices)


def check(session, grelvo, images):
    """What differs between BARE's outputs and the other makers', as lines."""
    problems = []
    folder, count = session.folder, session.count
    for case, depth, option, mode in CASES:
        for copies in (1, count):
            grelvo_label = session.label(case, "grelvo", copies)
            bare_label = session.label(case, "bare", copies)
            if option == "-c":
                ours = bmp_files(os.path.join(folder, grelvo_label))
                theirs = bmp_files(os.path.join(folder, bare_label))
                if len(ours) != copies or ours != theirs:
                    problems.append("%s, %d image(s): BARE's BMP files are not grelvo's"
                                    % (case, copies))
            else:
                sub = "1" if copies == 1 else "N"
                want = linux_picture(grelvo, os.path.join(folder, "I%d" % depth, sub), copies)
                dump = os.path.join(folder, bare_label + ".RAW")
                got = dump_picture(dump, depth, images[depth]) if os.path.exists(dump) else b""
                if got != want:
                    problems.append("%s, %d image(s): BARE's screen is not the Linux model's"
                                    % (case, copies))
    return problems


def spread(values, digits):
    form = "%%.%df" % digits
    return "%s (%s-%s)" % (form % statistics.median(values), form % min(values),
                           form % max(values))


def main():
    args = parse_args()
    if not os.access(DOSBOX_X, os.X_OK) or not shutil.which("Xvfb"):
        raise SystemExit("needs DOSBox-X (../shared/tools/dosbox-x) and Xvfb")
    grelvo, make_tim = build(args)
    work = args.work or tempfile.mkdtemp(prefix="grelvo-dos-bench-")
    os.makedirs(work, exist_ok=True)
    try:
        sessions, images = [], {}
        for r in range(args.rounds):
            images[r] = make_images(make_tim, os.path.join(work, "images-%d" % r), r + 1)
            for cycles in args.cycles:
                folder = os.path.join(work, "c%d-r%d" % (cycles, r))
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                sessions.append((cycles, r, Session(folder, cycles, images[r], args.images, r)))
        jobs = args.jobs or len(sessions)
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            list(pool.map(lambda s: s[2].run(args.dos_build, args.grelvo), sessions))
        problems = []
        for cycles, r, session in sessions:
            problems += ["%d cycles, round %d: %s" % (cycles, r + 1, p)
                         for p in check(session, grelvo, images[r])]
        report(args, sessions)
        if problems:
            print("\n".join(problems))
            raise SystemExit(1)
        print("every output checked: BARE's BMP files are grelvo's, its screens the Linux "
              "model's")
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


def report(args, sessions):
    n = args.images
    print("grelvo on DOSBox-X's PC-9821 (machine=pc98, core=normal), 640x480 images; "
          "seconds an image = (t(%d) - t(1)) / %d, emulated time; %d rounds, each with "
          "images and an order of its own; medians (min-max)" % (n, n - 1, args.rounds))
    if args.grelvo:
        print("GRELVO.COM: " + args.grelvo)
    for cycles in args.cycles:
        print()
        print("cycles=fixed %d" % cycles)
        print()
        print("| case | grelvo s/image | bare s/image | grelvo / bare |")
        print("|---|---:|---:|---:|")
        for case, _, _, _ in CASES:
            ours, bare, ratios = [], [], []
            for c, _, session in sessions:
                if c != cycles:
                    continue
                spans = session.seconds()
                g = per_image(spans, case, "grelvo", n)
                b = per_image(spans, case, "bare", n)
                ours.append(g)
                bare.append(b)
                ratios.append(g / b)
            print("| %s | %s | %s | %s |" % (case, spread(ours, 3), spread(bare, 3),
                                             spread(ratios, 2)))
    print()


if __name__ == "__main__":
    main()
