"""The web page as an application, in headless Chromium, on files of the TIM
writer: a long converter run keeps the page responsive and moves its
progress bar; reports are shown by kind with the names the user knows;
the status and the key buttons stay in view at every scale; the chooser
offers .tim and .pac; the Linux window's keys go on and the browser's
keys stay the browser's; a browser that prefers Japanese gets the page in
Japanese; after one visit the page works without the network and takes a
new version cleanly; packs under other names are read as packs when
the user says so; the last of two quick drops wins; the console's cost
stays the same for every byte; a finished run's files are released.

Each run is compared with the Linux build's run on the same files where
it writes files. Skips with one line where chromium, chromedriver,
selenium or the built page is missing; fails in CI (CI=true)."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from grelvo_e2e import BANNER, GRELVO, main, make_pack, make_tim, read_bytes, run
from web_page import PAGE, Browser, PageThreadWatch, missing
from test_scan import LENGTH_FORMS
from web_runs import LinuxAndPage

IN_CI = os.environ.get("CI") == "true"
WHY_NOT = missing()
if WHY_NOT:
    if IN_CI:
        raise SystemExit("web application tests cannot run in CI: " + WHY_NOT)
    print("skipping the web application tests: " + WHY_NOT, file=sys.stderr)

if not WHY_NOT:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

# The progress bar as the page shows it, noted every 20 ms from the drop to
# the end of the run.
RECORDER = """
window.recorded = {progress: []};
window.recorder = setInterval(() => {
  const bar = document.getElementById('progress');
  const seen = [bar.hidden ? null : bar.value, bar.max,
                document.getElementById('progress-text').textContent];
  const kept = window.recorded.progress;
  if (!kept.length || kept[kept.length - 1].join() !== seen.join())
    kept.push(seen);
}, 20);
"""


def tim_bytes(folder, name, *options):
    return make_tim(os.path.join(folder, name), *options)


def footer_text(driver):
    """The footer's words, "" while the page is being replaced (the
    element found can be gone before its words are read)."""
    from selenium.common.exceptions import WebDriverException

    try:
        return driver.find_element(By.TAG_NAME, "footer").text
    except WebDriverException:
        return ""


def program_loaded(browser):
    browser.wait(lambda s: browser.driver.execute_script(
        "return window.grelvoPage.programLoaded;"), what="the program's compile")


@unittest.skipIf(WHY_NOT, WHY_NOT or "")
class WebApp(LinuxAndPage):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()
        cls.made = tempfile.mkdtemp(prefix="grelvo-web-app-")

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.made, ignore_errors=True)

    def generated(self, count, *kinds):
        """count files f000.tim ..., each of the next kind of make_tim
        options, seeded by its number."""
        files = {}
        for i in range(count):
            kind = kinds[i % len(kinds)]
            files["f%03d.tim" % i] = tim_bytes(self.made, "f%03d.tim" % i, *kind,
                                               "--seed", i + 1)
        return files

    def messages(self):
        return self.browser.driver.execute_script("return window.grelvoPage.messages;")

    # ------------------------------------------------------------ the tests

    def check_no_hold(self, watch):
        """From the drop to the end of the run (its zip offered) the page's
        thread never worked 200 ms on end without a 20 ms timer getting
        its turn: its time on a CPU as the kernel counts it
        (PageThreadWatch), so that the time a busy machine keeps it
        waiting for a CPU does not count. Before the drop chromedriver's
        own setting of the file input holds the page."""
        timings = self.browser.timings()
        since = timings["dropTaken"]
        holds = watch.stop(since)
        end = max(timings["runEnd"], timings["zipEnd"])
        self.assertGreater(sum(gap for _, gap in holds), end - since - 50,
                           "the timer's gaps leave part of the run out")
        worst = max(holds)
        self.assertLess(worst[0], 200, "the page's thread held a 20 ms timer %.0f ms on a CPU "
                        "(%.0f ms in all)" % worst)

    def test_long_converter_run_stays_responsive_with_progress(self):
        """200 files (26 MB) and one tall image (32,768 rows, a 67 MB BMP,
        whose save alone held the page half a second when the program ran
        on the page's thread) converted at once: from the drop to the zip
        the page's thread never holds a 20 ms timer 200 ms, the progress
        bar moves while the files are read and while they are converted,
        and the zip holds the Linux build's files."""
        files = self.generated(200, ("--flags", 2, "--width", 256, "--height", 256),
                               ("--flags", 9, "--width", 256, "--height", 256),
                               ("--flags", 8, "--width", 256, "--height", 256))
        tall = os.path.join(self.made, "tall.tim")
        make_tim(tall, "--flags", 9, "--width", 1024, "--height", 4, "--pixel-height", 32768)
        # Every row there, the rest as zeros: a whole file, not a cut one.
        os.truncate(tall, os.path.getsize(tall) + 2048 * (32768 - 4))
        files["tall.tim"] = read_bytes(tall)
        linux = self.linux_run(files, "pc9821", "-c", "")
        paths = self.page_files(files)
        browser = self.browser
        browser.open("pc9821", "-c")
        program_loaded(browser)
        browser.driver.execute_script(RECORDER)
        watch = PageThreadWatch(browser)
        browser.give_files(paths)
        state = browser.wait(lambda s: s["state"] == "ended", timeout=300)
        recorded = browser.driver.execute_script(
            "clearInterval(window.recorder); return window.recorded;")
        self.check_no_hold(watch)
        self.assertEqual(state["exitStatus"], 0)
        self.assertEqual(self.zipped(), linux["files"])
        # Reading and converting both showed a count between none and all.
        shown = [(value, maximum, text) for value, maximum, text in recorded["progress"]
                 if value is not None]
        for phase in ("read", "done"):
            moving = [s for s in shown if phase in s[2] and 0 < s[0] < s[1] == len(files)]
            self.assertTrue(moving, "no progress of the files %s: %r" % (phase, shown))
            self.assertIn("of %d" % len(files), moving[0][2])

    def test_png_files_and_floods_do_not_hold_the_page(self):
        """Large PNG files are made off the page's thread, and floods of
        files and reports reach it in batches, taken a slice of time at a
        time, a kind of report past its first hundred counted, not
        listed: through each of these runs the page's thread never holds
        a 20 ms timer 200 ms (each held it 0.5 to 1.8 s when the page made
        PNG files itself and took every report on its own). A 1024x16384
        image saved with S as PNG; eight 1024x512 images converted as PNG
        (the zip in the run's order); 43,690 images in 1 MB, converted and
        listed, and 52,428 overlapping headers that the end of a 1 MB file
        cuts short, found inside any file. The PNG files are the Linux build's --png files
        but for their compression, the zip of the images its files; of the
        reports each the page shows is a line Linux writes and each it
        does not show is counted in a message that says so: together they
        are all of Linux's lines."""
        folder = self.made
        tall = tim_bytes(folder, "tall.tim", "--flags", 2, "--width", 1024, "--height", 16384)
        eight = {"e%d.tim" % i: tim_bytes(folder, "e%d.tim" % i, "--flags", 2, "--width", 1024,
                                          "--height", 512, "--seed", i + 1) for i in range(8)}
        one = tim_bytes(folder, "one.tim", "--flags", 2, "--width", 2, "--height", 1)
        self.assertEqual(len(one), 24)
        # A 16-bit image's header that asks for 1 MiB of pixels, every 20
        # bytes: each is cut short by the end of the file.
        head = struct.pack("<IIIHHHH", 0x10, 2, 12 + 2 * 1024 * 512, 0, 0, 1024, 512)
        cases = (("PNG, S", {"tall.tim": tall}, "", "s", "png"),
                 ("PNG, -c", eight, "-c", "", "png"),
                 ("images", {"images.bin": one * 43690}, "-c", "", "bmp"),
                 ("their list", {"images.bin": one * 43690}, "", "", "list"),
                 ("cut short", {"notes.bin": head * 52428}, "-c", "", "bmp"))
        browser = self.browser
        for label, files, option, keys, save_as in cases:
            with self.subTest(label):
                scan = save_as != "png"
                linux = self.linux_run(files, "pc9821", option, keys, {
                    "png": ["--png"], "bmp": ["--scan"], "list": ["--scan", "--list"]}[save_as])
                paths = self.page_files(files)
                browser.open("pc9821", option, scan=scan, save_as="png" if not scan else "bmp")
                if save_as == "list":
                    browser.driver.find_element(By.ID, "list").click()
                program_loaded(browser)
                watch = PageThreadWatch(browser)
                browser.give_files(paths)
                if keys:
                    browser.wait_for_prompt_or_end(0)
                    browser.press(keys)
                state = browser.wait(lambda s: s["state"] == "ended", timeout=300)
                self.check_no_hold(watch)
                self.assertEqual((state["exitStatus"], state["stdout"]),
                                 (linux["status"], linux["stdout"].replace(b"\x07", b"").decode()))
                if save_as == "png":
                    pngs = self.pngs_made(state, option)
                    self.assertEqual(list(pngs), sorted(linux["files"]))
                    for name, data in pngs.items():
                        self.check_same_png(data, linux["files"][name], name)
                    continue
                if save_as == "list":
                    self.assertEqual(state["downloads"], ["grelvo-list.txt"])
                    self.assertTrue(browser.downloaded(["grelvo-list.txt"])["grelvo-list.txt"]
                                    == linux["stdout"])
                    self.assertEqual(linux["stdout"].count(b"\n"), 43690)
                    self.check_every_line_told(linux)
                    continue
                if linux["files"]:
                    self.assertEqual(self.zipped(), linux["files"])
                else:
                    self.assertEqual(state["downloads"], [])
                self.check_every_line_told(linux)

    def test_round_trip_does_not_hold_the_page(self):
        """The round trip runs in the program's worker: TIM files of eight
        1024x512 RGBA pictures, and a 64 MB file with a picture put back
        into it: from the drop to the download the page's thread never
        holds a 20 ms timer 200 ms, and the downloads are the Linux
        build's files."""
        from PIL import Image

        folder = self.path("trip")
        os.makedirs(os.path.join(folder, "out"))
        pictures = {}
        for i in range(8):
            image = Image.frombytes("RGBA", (1024, 512), os.urandom(4 * 1024 * 512))
            image.save(os.path.join(folder, "r%d.png" % i))
            pictures["r%d.png" % i] = read_bytes(os.path.join(folder, "r%d.png" % i))
        big = tim_bytes(folder, "big.tim", "--flags", 2, "--width", 1024, "--height", 512)
        self.write(os.path.join(folder, "big.bin"), big + bytes((64 << 20) - len(big)))
        result = run(["--png", "--alpha=stp", "-c", "big.tim", "."], folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run(["--to-tim"] + sorted(pictures) + ["out"], folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run(["--put-back", "big.bin", "big.png", "--output", "out/big.bin"], folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        browser = self.browser
        for button, names, download in (
                ("to-tim", sorted(pictures), "grelvo-tim.zip"),
                ("put-back", ["big.png", "big.bin"], "big.bin")):
            with self.subTest(button):
                browser.open("pc9821", "")
                program_loaded(browser)
                watch = PageThreadWatch(browser)
                browser.give_files([os.path.join(folder, n) for n in names])
                browser.wait(lambda s: s["state"] == "choosing")
                browser.driver.find_element(By.ID, button).click()
                state = browser.wait(lambda s: s["state"] == "ended", timeout=120)
                self.check_no_hold(watch)
                self.assertEqual((state["exitStatus"], state["downloads"]), (0, [download]))
                if button == "to-tim":
                    made = {n: read_bytes(os.path.join(folder, "out", n))
                            for n in os.listdir(os.path.join(folder, "out")) if n.endswith(".tim")}
                    self.assertEqual(self.zip_of(download), made)
                else:
                    self.assertTrue(browser.downloaded([download], timeout=60)[download] ==
                                    read_bytes(os.path.join(folder, "out", "big.bin")))

    def pngs_made(self, state, option):
        """{name: bytes} of the PNG files of the run, in the order it made
        them: the zip's entries, or the downloads, whose notes link them
        with their size."""
        if option == "-c":
            return self.zip_of("grelvo-png.zip")
        made = self.browser.downloaded(state["downloads"])
        made = {name: made[name] for name in state["downloads"]}
        texts = [m["text"] for m in self.messages()]
        for name, data in made.items():
            self.assertIn("Saved %s (%s bytes)" % (name, format(len(data), ",")), texts)
        return made

    def check_every_line_told(self, linux):
        """Each line Linux wrote on standard error is a message of the page,
        or counted in one that says how many more like it are not shown."""
        lines = [line[len("grelvo: "):] for line in linux["stderr"].decode().splitlines()]
        texts = [m["text"] for m in self.messages()]
        more = [re.fullmatch(r"([\d,]+) more messages? like “(.*)” (?:is|are) not shown\.", t)
                for t in texts]
        shown = [t for t in texts if t in lines]
        hidden = sum(int(m.group(1).replace(",", "")) for m in more if m)
        self.assertEqual(len(shown) + hidden, len(lines))
        self.assertEqual(shown[-1], lines[-1])  # the count of the images found
        self.assertLess(len(texts), 300)

    def test_reports_by_kind_with_the_names_the_user_knows(self):
        """A save is a note, a file that gives no image a warning; each
        says what Linux's standard error says, with the names the user
        dropped or downloads, never the page's /in and /out."""
        folder = self.made
        files = {"good.tim": tim_bytes(folder, "good.tim", "--flags", 8, "--width", 8,
                                       "--height", 8),
                 "short.tim": b"\x10\x00\x00",
                 "notes.txt": b"not an image"}
        linux = self.linux_run(files, "pc9821", "", "s")
        page = self.page_run(files, "pc9821", "", "s")
        self.assertEqual(page["stdout"], linux["stdout"].replace(b"\x07", b"").decode())
        messages = self.messages()
        texts = [m["text"] for m in messages]
        for m in messages:
            self.assertNotRegex(m["text"], r"/in\b|/out\b")
        # Linux's lines, the save's aside, are the page's words.
        lines = [line[len("grelvo: "):] for line in linux["stderr"].decode().splitlines()]
        saves = [line for line in lines if line.startswith("saved ")]
        self.assertEqual(len(saves), 1)
        for line in lines:
            if line not in saves:
                self.assertIn(line, texts)
        saved = [m for m in messages if "good.bmp" in m["text"]]
        self.assertEqual(len(saved), 1)
        self.assertEqual(saved[0]["look"], "note")
        self.assertEqual([m["look"] for m in messages if "short.tim" in m["text"]],
                         ["warning"])
        # As the browser draws them: a note is not drawn as an error (nor
        # as a warning), and its link downloads the file it names.
        looks = self.browser.driver.execute_script("""
            const list = document.getElementById('messages');
            const style = (item) => { const s = getComputedStyle(item);
              return [s.color, s.backgroundColor, s.borderLeftColor].join(' '); };
            const error = document.createElement('li');
            error.className = 'error';
            list.appendChild(error);
            const found = {error: style(error)};
            error.remove();
            for (const item of list.children) {
              if (item.textContent.includes('good.bmp')) {
                found.saved = style(item);
                const link = item.querySelector('a');
                found.link = link && [link.download, link.href.slice(0, 5)];
              }
              if (item.textContent.includes('short.tim'))
                found.warning = style(item);
            }
            return found;""")
        self.assertNotEqual(looks["saved"], looks["error"])
        self.assertNotEqual(looks["saved"], looks["warning"])
        self.assertEqual(looks["link"], ["good.bmp", "blob:"])
        self.assertEqual(self.browser.downloaded(["good.bmp"])["good.bmp"],
                         linux["files"]["good.bmp"])

    def test_status_and_keys_stay_in_view(self):
        """In a 1400x1000 window the status line and the S, Next and ESC
        buttons lie inside the window at 1x, 2x and 3x, also with the page
        scrolled to its end, and so in windows 500 and 420 wide; in each
        the page does not run wider than the window and the screen is
        whole, 4:3, as wide as the scale asks where there is room, else as
        wide as the page; the chooser offers .tim, .pac and .png, and any
        file when the images inside any file are looked for."""
        browser = self.browser
        driver = browser.driver
        path = self.page_files({"a.tim": tim_bytes(self.made, "a.tim", "--flags", 9,
                                                   "--width", 16, "--height", 16)})
        in_view = """
            const inside = (element) => {
              const r = element.getBoundingClientRect();
              const x = r.left + r.width / 2, y = r.top + r.height / 2;
              return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth &&
                r.bottom <= innerHeight && element.contains(document.elementFromPoint(x, y));
            };
            const wanted = [document.getElementById('status'),
                            ...document.querySelectorAll('#keys button')];
            return wanted.filter((e) => !inside(e)).map((e) => e.id || e.textContent);"""
        screen = """
            const r = document.getElementById('screen').getBoundingClientRect();
            const frame = document.getElementById('screen-frame');
            return [r.left, r.right, r.width, r.height, frame.clientWidth,
                    document.documentElement.clientWidth];"""
        try:
            for width, height, scales in ((1400, 1000, ("1", "2", "3")), (500, 800, ("1", "2")),
                                          (420, 800, ("1",))):
                driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": height, "deviceScaleFactor": 1,
                    "mobile": False})
                for scale in scales:
                    with self.subTest(width=width, scale=scale):
                        browser.open("pc9821", "", scale=scale)
                        browser.give_files(path)
                        browser.wait_for_prompt_or_end(0)
                        self.assertEqual(driver.execute_script(in_view), [])
                        driver.execute_script("window.scrollTo(0, document.body.scrollHeight);")
                        self.assertEqual(driver.execute_script(in_view), [])
                        self.assertLessEqual(driver.execute_script(
                            "return document.documentElement.scrollWidth;"), width)
                        left, right, shown, tall, room, window = driver.execute_script(screen)
                        self.assertTrue(0 <= left and right <= window, (left, right, window))
                        self.assertAlmostEqual(shown, min(640 * int(scale), room), delta=0.5)
                        self.assertAlmostEqual(tall, shown * 3 / 4, delta=1)
                        browser.press(Keys.ESCAPE)
                        browser.wait(lambda s: s["state"] == "ended")
        finally:
            driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        accepted = driver.find_element(By.ID, "files").get_attribute("accept")
        self.assertEqual(sorted(a.strip() for a in accepted.split(",")), [".pac", ".png", ".tim"])
        browser.open("pc9821", "", scan=True)
        self.assertIn(driver.find_element(By.ID, "files").get_attribute("accept"), (None, ""))

    def test_key_buttons_stay_put_and_act_only_when_they_can(self):
        """The S, Next and ESC buttons keep their place from before a run
        to its end, whatever the status and the progress beside them say,
        in a wide window and in one 500 wide, in English and Japanese; S
        and Next are enabled only while a prompt waits, ESC while a run
        runs (it ends a converter run too). The buttons answer the
        prompts: Next goes on, S saves the Linux build's file."""
        files = self.generated(2, ("--flags", 9, "--width", 8, "--height", 8))
        linux = self.linux_run(files, "pc9821", "", " s")
        paths = self.page_files(files)
        browser = self.browser
        driver = browser.driver
        # Each change of the controls, as laid out then: the page's state,
        # which buttons are disabled, where each button is.
        watch = """
            window.seen = [];
            const buttons = Array.from(document.querySelectorAll('#keys button'));
            const note = () => window.seen.push([window.grelvoPage.state,
              buttons.map((b) => b.disabled),
              buttons.map((b) => { const r = b.getBoundingClientRect();
                                   return [r.left, r.top, r.width, r.height].join(); })]);
            note();
            new MutationObserver(note).observe(document.getElementById('controls'),
              {subtree: true, childList: true, characterData: true, attributes: true});"""
        expected = {"waiting": [False, False, False], "running": [True, True, False]}
        from selenium.webdriver.support.ui import Select

        def button(key):
            return driver.find_element(By.CSS_SELECTOR, "#keys button[data-key='%d']" % key)

        try:
            for width, language in ((1400, "en"), (500, "en"), (500, "ja")):
                with self.subTest(width=width, language=language):
                    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": 900, "deviceScaleFactor": 1,
                        "mobile": False})
                    for option in ("", "-c"):
                        browser.open("pc9821", option)
                        Select(driver.find_element(By.ID, "language")).select_by_value(language)
                        program_loaded(browser)
                        driver.execute_script(watch)
                        browser.give_files(paths)
                        if option == "":
                            browser.wait_for_prompt_or_end(0)
                            button(32).click()
                            browser.wait_for_prompt_or_end(1)
                            button(83).click()
                        state = browser.wait(lambda s: s["state"] == "ended")
                        seen = driver.execute_script("return window.seen;")
                        states = {s for s, _, _ in seen}
                        self.assertLessEqual({"running", "ended"}, states)
                        if option == "":
                            self.assertEqual((state["prompts"], state["downloads"]),
                                             (2, ["f001.bmp"]))
                            self.assertEqual(browser.downloaded(["f001.bmp"])["f001.bmp"],
                                             linux["files"]["f001.bmp"])
                        for name, disabled, _ in seen:
                            self.assertEqual(disabled, expected.get(name, [True] * 3), name)
                        self.assertEqual({tuple(places) for _, _, places in seen},
                                         {tuple(seen[0][2])})
        finally:
            driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
            Select(driver.find_element(By.ID, "language")).select_by_value("en")

    def test_keys_of_the_linux_window(self):
        """The arrows, PgUp/PgDn, Home/End and the F-keys go on at a
        prompt, as on Linux; keys with Ctrl (reload, tab switching) and the
        F-keys keep their use in the browser: the page does not take them
        (a Ctrl key does not answer the prompt either)."""
        files = self.generated(6, ("--flags", 8, "--width", 8, "--height", 8))

        def browser_keys_stay(browser):
            prompts = browser.state()["prompts"]
            taken = browser.driver.execute_script("""
                const keys = [['r', {ctrlKey: true}], ['Tab', {ctrlKey: true}],
                              ['PageDown', {ctrlKey: true}], ['F5', {}]];
                return keys.map(([key, more]) => {
                  const e = new KeyboardEvent('keydown',
                    Object.assign({key, bubbles: true, cancelable: true}, more));
                  document.getElementById('screen').dispatchEvent(e);
                  return [key, e.defaultPrevented];
                }).filter((k) => k[1]);""")
            self.assertEqual(taken, [])
            # The Ctrl keys left the prompt waiting; F5 went on.
            state = browser.wait(lambda s: s["prompts"] > prompts or s["state"] == "ended")
            self.assertEqual(state["prompts"], prompts + 1)

        presses = [Keys.ARROW_RIGHT, Keys.PAGE_DOWN, Keys.HOME, Keys.END, browser_keys_stay,
                   Keys.F2]
        linux, page = self.check_same(files, "pc9821", "", " " * len(presses),
                                      presses=presses)
        self.assertEqual(page["prompts"], 6)
        self.assertEqual(page["exitStatus"], 0)

    def test_japanese_for_a_browser_that_prefers_it(self):
        """A browser whose language is Japanese gets lang="ja" and the
        page's words in Japanese, reports too (every kind of them, the
        round trip's among them); the console keeps the program's text.
        The language switch is remembered over a reload."""
        files = {"short.tim": b"\x10\x00", "good.tim": tim_bytes(
            self.made, "good.tim", "--flags", 8, "--width", 8, "--height", 8)}
        linux = self.linux_run(files, "pc9821", "-c", "")
        paths = self.page_files(files)
        japanese = Browser(language="ja")
        try:
            driver = japanese.driver
            japanese.open("pc9821", "-c")
            self.assertEqual(driver.execute_script("return navigator.languages;"), ["ja"])
            self.assertEqual(driver.find_element(By.TAG_NAME, "html").get_attribute("lang"),
                             "ja")
            words = driver.execute_script(
                "return Array.from(document.querySelectorAll('[data-text]'),"
                " (e) => e.textContent);")
            self.assertGreater(len(words), 10)
            kana = re.compile("[\u3040-\u30ff\u4e00-\u9fff]")
            self.assertEqual([w for w in words if not kana.search(w)], [])
            japanese.give_files(paths)
            state = japanese.wait(lambda s: s["state"] == "ended")
            self.assertEqual(state["stdout"], linux["stdout"].decode())
            messages = lambda: [m["text"] for m in driver.execute_script(  # noqa: E731
                "return window.grelvoPage.messages;")]
            report = [m for m in messages() if "short.tim" in m]
            self.assertEqual(len(report), 1)
            self.assertRegex(report[0], kana)
            self.assertTrue([m for m in messages()
                             if m.startswith("grelvo-bmp.zip: BMP ファイル 1 個、")], messages())
            language = driver.find_element(By.ID, "language")
            from selenium.webdriver.support.ui import Select
            Select(language).select_by_value("en")
            self.assertEqual(driver.find_element(By.TAG_NAME, "html").get_attribute("lang"),
                             "en")
            self.assertNotRegex(driver.find_element(By.ID, "status").text, kana)
            # One file is a file, in the words of the page.
            zip_note = [m for m in messages() if m.startswith("grelvo-bmp.zip")]
            self.assertRegex(zip_note[0], r"^grelvo-bmp\.zip: 1 BMP file, [\d,]+ bytes$")
            driver.refresh()
            self.assertEqual(driver.find_element(By.TAG_NAME, "html").get_attribute("lang"),
                             "en")
            self.check_newer_reports_in_japanese(japanese, kana)
        finally:
            japanese.close()

    def check_newer_reports_in_japanese(self, japanese, kana):
        """Every kind of report the program gives the page has Japanese
        words; an image without a colour table and one whose pixel block's
        length leaves its head out, found inside a file, and the round
        trip's TIM file of a picture, are told in Japanese."""
        from selenium.webdriver.support.ui import Select

        driver = japanese.driver
        Select(driver.find_element(By.ID, "language")).select_by_value("ja")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                              "platform", "web", "dos_reports_page.cpp")
        with open(source) as f:
            kinds = set(re.findall(r'return "([a-z0-9-]+)";', f.read())) - {"saved"}
        self.assertGreater(len(kinds), 30)
        spoken = driver.execute_script("return window.grelvoTexts.kindsInJapanese();")
        self.assertEqual(sorted(kinds - set(spoken)), [])
        bare = tim_bytes(self.made, "bare.tim", "--flags", 1, "--width", 4, "--height", 2)
        headless = LENGTH_FORMS[0][1]
        picture = self.path("jp", "picture.png")
        os.makedirs(os.path.dirname(picture))
        from PIL import Image
        Image.new("RGB", (4, 2), (200, 40, 40)).save(picture)
        scan = {"bare.bin": bytes(12) + bare + bytes(3) + headless}
        for paths, button in ((self.page_files(scan, "jp-scan"), None), ([picture], "to-tim")):
            japanese.open("pc9821", "-c", scan=button is None)
            japanese.give_files(paths)
            if button:
                japanese.wait(lambda s: s["state"] == "choosing")
                driver.find_element(By.ID, button).click()
            japanese.wait(lambda s: s["state"] == "ended")
            texts = [m["text"] for m in driver.execute_script(
                "return window.grelvoPage.messages;")]
            for words in (("グレー", "12 バイトを除いた") if button is None else ("を作りました",)):
                told = [t for t in texts if words in t]
                self.assertEqual(len(told), 1, texts)
                self.assertRegex(told[0], kana)

    def test_offline_after_one_visit_and_a_new_version(self):
        """After one visit the page, served from a folder of the server,
        reloads and converts a file with the network cut (the server drops
        every connection, the browser is offline); it is installable,
        under 1 MiB, and names grelvo's version; a new build is offered,
        taken on the user's word, and leaves only its own files in the
        cache."""
        # Served from a folder of the server, as any static server may.
        page = self.path("served", "apps", "grelvo")
        shutil.copytree(PAGE, page)
        size = sum(os.path.getsize(os.path.join(page, n)) for n in os.listdir(page))
        self.assertLess(size, 1 << 20)
        files = {"a.tim": tim_bytes(self.made, "a.tim", "--flags", 2, "--width", 32,
                                    "--height", 16)}
        linux = self.linux_run(files, "pc9821", "-c", "")
        paths = self.page_files(files)
        version = run(["--version"], self.dir).stdout.decode().splitlines()[-1]
        offline = Browser(page, served=self.path("served"), at="apps/grelvo/")
        driver = offline.driver
        caches = ("const done = arguments[arguments.length - 1];"
                  " caches.keys().then(done);")
        try:
            offline.open("pc9821", "-c")
            offline.wait(lambda s: driver.execute_script(
                "return window.grelvoPage.offlineReady;"), what="the service worker")
            self.assertEqual(driver.execute_cdp_cmd("Page.getInstallabilityErrors", {}),
                             {"installabilityErrors": []})
            self.assertIn(version, driver.find_element(By.TAG_NAME, "footer").text)
            kept = driver.execute_async_script(caches)
            self.assertEqual(len(kept), 1)
            self.assertIn(version.split()[-1], kept[0])

            offline.offline(True)
            driver.refresh()
            program_loaded(offline)
            self.assertIn(version, driver.find_element(By.TAG_NAME, "footer").text)
            offline.open("pc9821", "-c")
            offline.give_files(paths)
            state = offline.wait(lambda s: s["state"] == "ended")
            self.assertEqual(state["stdout"], linux["stdout"].decode())
            browser, self.browser = self.browser, offline
            try:
                self.assertEqual(self.zipped(), linux["files"])
            finally:
                self.browser = browser
            self.assertEqual(offline.errors(), [])

            # A new build: another service worker (its cache name) and
            # another page.
            offline.offline(False)
            with open(os.path.join(page, "sw.js")) as f:
                worker = f.read()
            worker = re.sub(r"const BUILD = '[^']*';", "const BUILD = 'next-build';", worker)
            with open(os.path.join(page, "sw.js"), "w") as f:
                f.write(worker)
            with open(os.path.join(page, "index.html")) as f:
                html = f.read()
            with open(os.path.join(page, "index.html"), "w") as f:
                f.write(html.replace("<footer>", "<footer><span>next build</span>"))
            driver.refresh()
            update = driver.find_element(By.ID, "update")
            offline.wait(lambda s: update.is_displayed(), what="the new version's offer")
            self.assertNotIn("next build", driver.find_element(By.TAG_NAME, "footer").text)
            update.click()
            # The page reloads meanwhile: only its footer is read.
            end = time.monotonic() + 60
            while "next build" not in footer_text(driver):
                self.assertLess(time.monotonic(), end, "the new version did not take over")
                time.sleep(0.05)
            kept = driver.execute_async_script(caches)
            self.assertEqual(len(kept), 1)
            self.assertIn("next-build", kept[0])
        finally:
            offline.close()

    def test_packs_under_other_names(self):
        """Two packs not named face.pac: the page asks, and on the user's
        word reads both as packs, as grelvo --pack does: the run is the
        Linux build's --pack run, its files named after each pack, the page
        says so with their names, and Run again keeps the choice; run as
        they are, the packs are not read, as on Linux."""
        folder = self.made
        tims = [os.path.join(folder, "p%d.tim" % i) for i in range(3)]
        for i, path in enumerate(tims):
            make_tim(path, "--flags", 9, "--width", 8, "--height", 4, "--seed", i + 1)
        files = {"hpack1.pac": make_pack(os.path.join(folder, "hpack1.pac"), tims[:1]),
                 "hpack2.pac": make_pack(os.path.join(folder, "hpack2.pac"), tims[1:]),
                 "z.tim": read_bytes(tims[0])}
        browser = self.browser
        driver = browser.driver
        for as_packs in (True, False):
            with self.subTest(as_packs=as_packs):
                linux = self.linux_run(files, "pc9821", "-c", "", ["--pack"] if as_packs else [])
                self.assertEqual(len(linux["files"]), 4 if as_packs else 1)
                browser.open("pc9821", "-c")
                browser.give_files(self.page_files(files))
                browser.wait(lambda s: s["state"] == "choosing")
                self.assertIn("2 .pac files", driver.find_element(By.ID, "pack-offer").text)
                driver.find_element(By.ID, "pack-yes" if as_packs else "pack-no").click()
                for runs in (1, 2):
                    state = browser.wait(lambda s: s["runs"] == runs and s["state"] == "ended")
                    self.assertEqual(state["stdout"], linux["stdout"].decode())
                    self.assertEqual(self.zipped(), linux["files"])
                    texts = [m["text"] for m in self.messages()]
                    self.assertEqual(bool([t for t in texts if t.startswith(
                        "Read as packs (--pack): hpack1.pac, hpack2.pac")]), as_packs)
                    if not as_packs:
                        self.assertIn("hpack1.pac: not read: a pack is read only when named "
                                      "face.pac", texts)
                    for name in os.listdir(browser.downloads):
                        os.remove(os.path.join(browser.downloads, name))
                    if runs == 1:
                        driver.find_element(By.ID, "again").click()

    def test_the_last_drop_wins(self):
        """A drop that comes while a large one (300 MB) is still being read
        is the one that runs, and Run again runs it again; the large one
        never runs."""
        big = self.path("big", "big.tim")
        os.makedirs(os.path.dirname(big))
        make_tim(big, "--flags", 8, "--width", 4, "--height", 4)
        os.truncate(big, 300 << 20)  # sparse: the rest reads as zeros
        small = self.page_files({"small.tim": tim_bytes(
            self.made, "small.tim", "--flags", 8, "--width", 4, "--height", 4)})
        browser = self.browser
        browser.open("pc9821", "-c")
        browser.give_files([big])
        self.assertEqual(browser.state()["state"], "reading",
                         "the large drop was read before the second one came")
        browser.give_files(small)
        browser.wait(lambda s: s["runs"] == 1 and s["state"] == "ended")
        time.sleep(2)  # the large file's read has long ended
        expected = BANNER + "\nsmall.tim\n\n"
        state = browser.state()
        self.assertEqual((state["runs"], state["stdout"]), (1, expected))
        browser.driver.find_element(By.ID, "again").click()
        state = browser.wait(lambda s: s["runs"] == 2 and s["state"] == "ended")
        self.assertEqual(state["stdout"], expected)

    def test_console_cost_per_byte_stays_the_same(self):
        """300 files with long names (44 KB of console text) convert in the
        page within a few times the Linux run plus the page's cost of a
        run of one file: the console grows without being written again."""
        name = "n" * 140
        one = tim_bytes(self.made, "one.tim", "--flags", 8, "--width", 4, "--height", 4)
        files = {"%s%03d.tim" % (name, i): one for i in range(300)}
        linux_folder = self.path("linux-many")
        for file_name, data in files.items():
            self.write(os.path.join(linux_folder, "in", file_name), data)
        os.makedirs(os.path.join(linux_folder, "out"))
        started = time.monotonic()
        linux = subprocess.run([GRELVO, "-c", "*.*", os.path.join(linux_folder, "out")],
                               cwd=os.path.join(linux_folder, "in"), capture_output=True,
                               env=dict(os.environ, GRELVO_MACHINE="none"))
        linux_ms = (time.monotonic() - started) * 1000
        self.assertGreater(len(linux.stdout), 40000)
        browser = self.browser
        paths = self.page_files(files)
        times = {}
        for label, given in (("one", paths[:1]), ("all", paths)):
            browser.open("pc9821", "-c")
            program_loaded(browser)
            browser.give_files(given)
            state = browser.wait(lambda s: s["state"] == "ended", timeout=120)
            timings = browser.timings()
            times[label] = timings["runEnd"] - timings["runStart"]
        self.assertEqual(state["stdout"], linux.stdout.decode())
        self.assertLess(times["all"], times["one"] + 10 * linux_ms + 500,
                        "300 files: %r ms in the page, %.0f ms on Linux" % (times, linux_ms))

    def test_finished_runs_are_released(self):
        """Ten converter runs of a 6 MB pack: the browser's blob storage
        (chrome://blob-internals) never holds more than one run's zip, and
        the page's JavaScript heap stays flat."""
        folder = self.made
        tims = [os.path.join(folder, "m%d.tim" % i) for i in range(10)]
        for i, path in enumerate(tims):
            make_tim(path, "--flags", 2, "--width", 640, "--height", 480, "--seed", i + 1)
        make_pack(os.path.join(folder, "face.pac"), tims)
        browser = self.browser
        driver = browser.driver
        browser.open("pc9821", "-c")
        page_window = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get("chrome://blob-internals")
        blob_window = driver.current_window_handle
        driver.switch_to.window(page_window)
        driver.execute_cdp_cmd("Performance.enable", {})
        blobs, heap = [], []
        try:
            for runs in range(1, 11):
                if runs == 1:
                    browser.give_files([os.path.join(folder, "face.pac")])
                else:
                    driver.find_element(By.ID, "again").click()
                browser.wait(lambda s: s["runs"] == runs and s["state"] == "ended")
                browser.downloaded(["grelvo-bmp.zip"])
                for name in os.listdir(browser.downloads):
                    os.remove(os.path.join(browser.downloads, name))
                driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
                metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
                heap.append([m["value"] for m in metrics if m["name"] == "JSHeapUsedSize"][0])
                driver.switch_to.window(blob_window)
                driver.refresh()
                listed = driver.find_element(By.TAG_NAME, "body").text
                driver.switch_to.window(page_window)
                blobs.append(sum(int(n.replace(",", ""))
                                 for n in re.findall(r"Length: ([0-9,]+)", listed)))
        finally:
            driver.switch_to.window(blob_window)
            driver.close()
            driver.switch_to.window(page_window)
        self.assertGreater(blobs[0], 5 << 20)
        self.assertLessEqual(max(blobs), blobs[0] * 1.05, "blob bytes by run: %r" % blobs)
        self.assertLess(heap[-1] - heap[1], 4 << 20, "JavaScript heap by run: %r" % heap)


if __name__ == "__main__":
    main()
