"""The web page's benchmark, in headless Chromium (tests/e2e/web_page.py
drives it): what the page weighs, how soon a 640x480 image is on the
canvas, what ASYNCIFY costs, and how the page answers during a long
converter run.

    /usr/bin/python3 bench/web_bench.py [--runs N] [--build-root DIR]
                                        [--page DIR] [--plain-page DIR]
                                        [--long-files N] [--other-page DIR]

Builds the page with tools/web.sh into build-web/ and, without ASYNCIFY,
into build-web-plain/ (both under --build-root, by default the checkout;
--page and --plain-page name pages already built instead),
then measures, with the page's own clock (performance.now):

  size       the page's files (HTML, JavaScript, WebAssembly, zip library)
             as served, and gzip -9 of each as a compressing server sends it;
  to canvas  from the moment the page holds a dropped 640x480 file's bytes
             to the canvas showing it at the prompt (a fresh page each run,
             its program compiled before the drop, as after opening it);
  ASYNCIFY   one converter run (-c) and one run that shows every image
             without waiting (-k) on the same files, on both builds, round
             by round: the run's time from start to exit, and the ratio of
             the two builds in each round.
  long run   a converter run of --long-files files (200 by default: 640x480
             16-bit, 1024x768 8-bit and 2048x768 4-bit images in turn, 146
             MB): the longest wait of a 20 ms timer from the moment the
             page has the files to the zip's download, the time to read
             the files, the run from start to exit, and the time until the
             zip is offered; with --other-page (another build of the page,
             an earlier version say) both side by side, round by round.

Figures are medians with the smallest and largest of the N runs. Exit
status 77 where Chromium or the page cannot be had."""

import argparse
import gzip
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

from web_page import Browser, missing  # noqa: E402

# A 20 ms timer that notes its longest wait after the page has the files
# (the file input's change), and when the run is over (the page's state
# "ended": after the zip in a converter run).
LONG_RECORDER = """
window.longRun = {taken: null, ended: null, longest: 0};
let last = performance.now();
document.getElementById('files').addEventListener('change',
  () => { window.longRun.taken = performance.now(); }, true);
window.longTimer = setInterval(() => {
  const now = performance.now();
  const run = window.longRun;
  if (run.taken !== null && last >= run.taken)
    run.longest = Math.max(run.longest, now - last);
  last = now;
  if (run.ended === null && window.grelvoPage.state === 'ended' && window.grelvoPage.runs > 0)
    run.ended = now;
}, 20);
"""


def page_files(page):
    """The page's files: all that its folder holds."""
    return sorted(n for n in os.listdir(page) if os.path.isfile(os.path.join(page, n)))


def tim_16bit(width, height, seed):
    rng = random.Random(seed)
    pixels = bytes(rng.getrandbits(8) for _ in range(2 * width * height))
    return (struct.pack("<II", 0x10, 2) + struct.pack("<IHHHH", 12 + len(pixels), 0, 0,
                                                     width, height) + pixels)


def tim_8bit(width, height, seed):
    rng = random.Random(seed)
    table = bytes(rng.getrandbits(8) for _ in range(512))
    pixels = bytes(rng.getrandbits(8) for _ in range(width * height))
    return (struct.pack("<II", 0x10, 9) + struct.pack("<IHHHH", 12 + 512, 0, 480, 256, 1)
            + table + struct.pack("<IHHHH", 12 + len(pixels), 0, 0, width // 2, height)
            + pixels)


def tim_4bit(width, height, seed):
    rng = random.Random(seed)
    table = bytes(rng.getrandbits(8) for _ in range(32))
    pixels = bytes(rng.getrandbits(8) for _ in range(width * height // 2))
    return (struct.pack("<II", 0x10, 8) + struct.pack("<IHHHH", 12 + 32, 0, 480, 16, 1)
            + table + struct.pack("<IHHHH", 12 + len(pixels), 0, 0, width // 4, height)
            + pixels)


def build(folder, asyncify):
    env = dict(os.environ, GRELVO_WEB_BUILD=folder, GRELVO_WEB_ASYNCIFY=asyncify)
    subprocess.run([os.path.join(REPO, "tools", "web.sh"), "--build-only"], env=env,
                   check=True)
    return os.path.join(folder, "page")


def summary(values, unit="ms", digits=1):
    unit = " " + unit if unit else ""
    return "%.*f%s (%.*f to %.*f)" % (digits, statistics.median(values), unit, digits,
                                      min(values), digits, max(values))


def size_table(pages):
    print("| page | files | bytes | gzip -9 |")
    print("|---|---|---|---|")
    for label, page in pages:
        for name in page_files(page):
            with open(os.path.join(page, name), "rb") as f:
                data = f.read()
            print("| %s | %s | %d | %d |" % (label, name, len(data),
                                             len(gzip.compress(data, 9))))
        total = sum(os.path.getsize(os.path.join(page, n)) for n in page_files(page))
        zipped = 0
        for n in page_files(page):
            with open(os.path.join(page, n), "rb") as f:
                zipped += len(gzip.compress(f.read(), 9))
        print("| %s | all | **%d** (%.1f%% of 1 MiB) | %d |" % (
            label, total, 100.0 * total / (1 << 20), zipped))
    print()


def one_run(browser, paths, machine, option, key_at_prompt):
    """Opens a fresh page, waits for its program, drops the files; gives
    the page's timings of the run."""
    browser.open(machine, option)
    browser.wait(lambda s: browser.driver.execute_script(
        "return window.grelvoPage.programLoaded;"), what="the program's compile")
    browser.give_files(paths)
    prompts = 0
    while True:
        state = browser.wait_for_prompt_or_end(prompts, timeout=300)
        if state["state"] == "ended":
            break
        prompts += 1
        browser.press(key_at_prompt)
    timings = browser.timings()
    assert state["exitStatus"] == 0, state
    return timings


def to_canvas(browser, folder, runs):
    from selenium.webdriver.common.keys import Keys

    cases = [("8-bit 640x480, PC-9821", "pc9821", tim_8bit(640, 480, 1)),
             ("16-bit 640x480, PC-9821 (colour cube, diffusion)", "pc9821",
              tim_16bit(640, 480, 2)),
             ("16-bit 640x480, GA-1024", "pc9821-ga", tim_16bit(640, 480, 3))]
    print("| image | file read to canvas | run start to canvas |")
    print("|---|---|---|")
    for label, machine, data in cases:
        path = os.path.join(folder, "big.tim")
        with open(path, "wb") as f:
            f.write(data)
        from_read, from_start = [], []
        for _ in range(runs):
            t = one_run(browser, [path], machine, "", Keys.ESCAPE)
            from_read.append(t["prompts"][0] - t["filesRead"])
            from_start.append(t["prompts"][0] - t["runStart"])
        print("| %s | %s | %s |" % (label, summary(from_read), summary(from_start)))
    print()


def asyncify_cost(browsers, folder, runs):
    names = []
    for i in range(24):
        make = (tim_4bit, tim_8bit, tim_16bit)[i % 3]
        names.append(os.path.join(folder, "w%02d.tim" % i))
        with open(names[-1], "wb") as f:
            f.write(make(640, 480, 100 + i))
    print("24 files of 640x480 (4-, 8- and 16-bit, %d bytes), PC-9821:" %
          sum(os.path.getsize(n) for n in names))
    print()
    print("| run | with ASYNCIFY | without | with / without |")
    print("|---|---|---|---|")
    for option in ("-c", "-k"):
        times = {label: [] for label, _ in browsers}
        ratios = []
        for _ in range(runs):
            round_times = {}
            for label, browser in browsers:
                t = one_run(browser, names, "pc9821", option, " ")
                round_times[label] = t["runEnd"] - t["runStart"]
                times[label].append(round_times[label])
            ratios.append(round_times["asyncify"] / round_times["plain"])
        print("| grelvo %s | %s | %s | %s |" % (
            option, summary(times["asyncify"]), summary(times["plain"]),
            summary(ratios, unit="", digits=2)))
    print()


def long_run_files(folder, count):
    names = []
    makers = [lambda seed: fast_tim(2, 640, 480, seed), lambda seed: fast_tim(9, 1024, 768, seed),
              lambda seed: fast_tim(8, 2048, 768, seed)]
    for i in range(count):
        names.append(os.path.join(folder, "long%03d.tim" % i))
        with open(names[-1], "wb") as f:
            f.write(makers[i % 3](1000 + i))
    return names


def fast_tim(flags, pixels_wide, height, seed):
    """A TIM image of random bytes (Random.randbytes: quick for large
    images), one colour table for 4- and 8-bit images."""
    rng = random.Random(seed)
    per_unit = {2: 1, 9: 2, 8: 4}[flags]
    pixels = rng.randbytes(2 * pixels_wide // per_unit * height)
    header = struct.pack("<II", 0x10, flags)
    if flags != 2:
        entries = 256 if flags == 9 else 16
        header += struct.pack("<IHHHH", 12 + 2 * entries, 0, 480, entries, 1)
        header += rng.randbytes(2 * entries)
    return header + struct.pack("<IHHHH", 12 + len(pixels), 0, 0,
                                pixels_wide // per_unit, height) + pixels


def long_run_once(browser, paths):
    browser.open("pc9821", "-c")
    browser.wait(lambda s: browser.driver.execute_script(
        "return window.grelvoPage.programLoaded;"), what="the program's compile")
    browser.driver.execute_script(LONG_RECORDER)
    browser.give_files(paths)
    browser.wait(lambda s: browser.driver.execute_script(
        "return window.longRun.ended !== null;"), timeout=600, what="the run's end")
    run = browser.driver.execute_script("clearInterval(window.longTimer); return window.longRun;")
    timings = browser.timings()
    assert browser.state()["exitStatus"] == 0
    return {"gap": run["longest"], "read": timings["filesRead"] - run["taken"],
            "run": timings["runEnd"] - timings["runStart"], "zip": run["ended"] - run["taken"]}


def long_run(browsers, folder, runs, count):
    paths = long_run_files(folder, count)
    total = sum(os.path.getsize(p) for p in paths)
    print("a converter run of %d files (%.0f MB), PC-9821; times from the moment the page "
          "has the files:" % (count, total / 1e6))
    print()
    results = {label: [] for label, _ in browsers}
    for _ in range(runs):
        for label, browser in browsers:
            results[label].append(long_run_once(browser, paths))
    print("| page | longest wait of a 20 ms timer | files read | run, start to exit "
          "| zip offered |")
    print("|---|---|---|---|---|")
    for label, _ in browsers:
        r = results[label]
        print("| %s | %s | %s | %s | %s |" % (label, *(summary([x[k] for x in r])
                                                        for k in ("gap", "read", "run", "zip"))))
    if len(browsers) == 2:
        (this, _), (other, _) = browsers
        for key, what in (("gap", "longest wait"), ("zip", "zip offered")):
            ratios = [o[key] / t[key] for t, o in zip(results[this], results[other])]
            print("%s, %s / %s in each round: %s" % (what, other, this,
                                                     summary(ratios, unit="", digits=2)))
    print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--build-root", default=REPO)
    parser.add_argument("--page")
    parser.add_argument("--plain-page")
    parser.add_argument("--long-files", type=int, default=200)
    parser.add_argument("--other-page")
    args = parser.parse_args()
    if not args.page or not args.plain_page:
        status = subprocess.run(["sh", "-c", "command -v emcc"], capture_output=True)
        if status.returncode != 0:
            print("bench/web_bench.py: emscripten is not installed", file=sys.stderr)
            sys.exit(77)
    page = args.page or build(os.path.join(args.build_root, "build-web"), "ON")
    plain = args.plain_page or build(os.path.join(args.build_root, "build-web-plain"), "OFF")
    why = missing(page) or missing(plain)
    if why:
        print("bench/web_bench.py: " + why, file=sys.stderr)
        sys.exit(77)
    size_table([("with ASYNCIFY", page), ("without", plain)])
    browsers = [("asyncify", Browser(page)), ("plain", Browser(plain))]
    if args.other_page:
        browsers.append(("other", Browser(args.other_page)))
    try:
        with tempfile.TemporaryDirectory(prefix="grelvo-web-bench-") as folder:
            to_canvas(browsers[0][1], folder, args.runs)
            asyncify_cost(browsers[:2], folder, args.runs)
            long_browsers = [("this page", browsers[0][1])]
            if args.other_page:
                long_browsers.append(("other page", browsers[2][1]))
            long_run(long_browsers, folder, args.runs, args.long_files)
    finally:
        for _, browser in browsers:
            browser.close()


if __name__ == "__main__":
    main()
