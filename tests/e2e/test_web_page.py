"""The web page in headless Chromium against the Linux build: the same files
and the same keys give, at every prompt, a canvas equal pixel for pixel to
the Linux build's GRELVO_SCREEN_DUMP picture, S downloads the very BMP file
the Linux build writes, ESC ends the run, a converter run's zip (read by
Python's zipfile) holds exactly the Linux build's files, and the hostile
files of test_malformed neither hang nor crash the page. The console panel
shows the Linux build's standard output (its bells counted, not shown).

Skips with one line where chromium, chromedriver, selenium or the built
page is missing; fails in CI (CI=true)."""

import os
import sys
import unittest

from grelvo_e2e import ABORT, BANNER, CORPUS_TIM, SHARED, main, make_tim
from screen_support import check_picture
from web_page import Browser, missing
from web_runs import ESC, LinuxAndPage, corpus_files, pack

IN_CI = os.environ.get("CI") == "true"
WHY_NOT = missing() or (None if os.path.isdir(CORPUS_TIM) else
                        "the shared corpus is missing (%s)" % SHARED)
if WHY_NOT:
    if IN_CI:
        raise SystemExit("web page tests cannot run in CI: " + WHY_NOT)
    print("skipping the web page tests: " + WHY_NOT, file=sys.stderr)

if not WHY_NOT:
    from selenium.webdriver.common.keys import Keys


@unittest.skipIf(WHY_NOT, WHY_NOT or "")
class WebPage(LinuxAndPage):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    # ------------------------------------------------------------ the tests

    def test_corpus_shown_and_saved_on_the_pc9821(self):
        """Every corpus file on the PC-9821: S at every other prompt
        downloads the Linux build's BMP, byte for byte."""
        files = corpus_files()
        keys = "s " * len(files)
        linux, page = self.check_same(files, "pc9821", "", keys)
        self.assertGreater(len(linux["dumps"]), 20)
        self.assertEqual(sorted(page["downloads"]), sorted(linux["files"]))
        self.assertEqual(self.browser.downloaded(linux["files"]), linux["files"])

    def test_pack_on_the_ga_board_until_esc(self):
        """face.pac and two files on the GA-1024 board, -b (no bell): S, a
        key to go on, then ESC ends the run at the third prompt."""
        files = corpus_files(["nlh_bg.tim", "nlh_t16.tim"])
        files["face.pac"] = pack("pack2.pac")
        linux, page = self.check_same(files, "pc9821-ga", "-b", "s " + ESC)
        self.assertEqual(len(page["canvases"]), 3)
        self.assertTrue(page["stdout"].endswith(ABORT + "\n"))
        self.assertEqual(page["beeps"], 0)
        self.assertEqual(len(linux["files"]), 1)
        self.assertEqual(self.browser.downloaded(linux["files"]), linux["files"])

    def test_converter_zip_holds_the_linux_files(self):
        """-c on the corpus and a pack: one zip with exactly the Linux
        build's files; no prompt, no single downloads. Two names that give
        the same output name (nlh_bg.TIM, nlh_bg.tim) keep both images, as
        on Linux: the later takes the longer name."""
        files = corpus_files()
        files["face.pac"] = pack("pack1.pac")
        files["nlh_bg.TIM"] = files["nlh_t8.tim"]
        linux, page = self.check_same(files, "pc9821", "-c", "")
        self.assertIn("nlh_bg.tim.bmp", linux["files"])
        self.assertEqual(page["downloads"], ["grelvo-bmp.zip"])
        zipped = self.zipped()
        self.assertEqual(sorted(zipped), sorted(linux["files"]))
        self.assertEqual(zipped, linux["files"])

    def scan_files(self):
        """A file of junk with real images inside it (a 24-bit one, and
        ones with semi-transparent colours), two made without a colour
        table, and a pack."""
        junk = bytearray(b"\x10\0\0\0" * 301)
        tims = list(corpus_files(["nlh_bg.tim", "psn_axol.tim", "nlh_t16.tim", "n0r_font.tim",
                                  "nlh_bace.tim", "nlh_stp8.tim", "nlh_alph.tim"]).values())
        for flags in (0, 1):
            tims.append(make_tim(self.path("bare%d.tim" % flags), "--flags", flags, "--width", 5,
                                 "--height", 3, "--seed", flags + 1))
        for tim in tims:
            junk += tim + bytes(-len(tim) % 4 + 12)
        return {"game.bin": bytes(junk), "face.pac": pack("pack1.pac")}

    def test_images_inside_any_file_as_bmp_and_png(self):
        """"Find images inside any file" with -c, 24-bit images and images
        without a colour table among them: the zip holds the Linux build's
        --scan files byte for byte; with "PNG" and each choice of alpha its
        PNG files are those of the Linux build's --scan --png run, under
        the same names, with the same chunks (palette, alpha, origin record)
        and pixels."""
        files = self.scan_files()
        paths = self.page_files(files, "scan")
        linux = self.linux_run(files, "pc9821", "-c", "", ["--scan"])
        self.assertEqual(len([n for n in linux["files"] if n.startswith("game_")]), 9)
        for save_as, alpha in (("bmp", None), ("png", None), ("png", "stp"), ("png", "none")):
            with self.subTest(save_as=save_as, alpha=alpha):
                self.browser.open("pc9821", "-c", scan=True, save_as=save_as, alpha=alpha)
                self.browser.give_files(paths)
                state = self.browser.wait(lambda s: s["state"] == "ended")
                self.assertEqual(state["stdout"], linux["stdout"].decode())
                zipped = self.zip_of("grelvo-%s.zip" % save_as)
                if save_as == "bmp":
                    self.assertEqual(zipped, linux["files"])
                    continue
                linux_png = self.linux_run(files, "pc9821", "-c", "", ["--scan", "--png"] + (
                    ["--alpha=" + alpha] if alpha else []))
                self.assertEqual(sorted(zipped), sorted(linux_png["files"]))
                for name, data in zipped.items():
                    self.check_same_png(data, linux_png["files"][name], name)
                self.assertEqual(self.browser.errors(), [])

    def test_hostile_files_neither_hang_nor_crash(self):
        """The malformed table, converted (-c) and shown without waiting
        (-k) on both screens, and each malformed pack: the page ends each
        run as the Linux build does, with the same output."""
        import test_malformed

        singles = {"s%02d.tim" % i: row[1] for i, row in enumerate(test_malformed.SINGLE)}
        singles["zz.tim"] = test_malformed.GOOD
        for machine, option in (("pc9821", "-c"), ("pc9821", "-k"), ("pc9821-ga", "-k")):
            with self.subTest(machine=machine, option=option):
                linux, page = self.check_same(singles, machine, option, "")
                if option == "-c":
                    self.assertEqual(self.zipped(), linux["files"])
        for label, data, *_ in test_malformed.PACKS:
            with self.subTest(label):
                files = {"face.pac": data, "zz.tim": test_malformed.GOOD}
                self.check_same(files, "pc9821", "", "s" * 8)

    def test_a_new_drop_ends_the_waiting_run(self):
        """Files dropped while a prompt waits end that run as ESC does; the
        new files then run from the start."""
        first = self.write(os.path.join("drops", "nlh_bg.tim"),
                           corpus_files(["nlh_bg.tim"])["nlh_bg.tim"])
        second = self.write(os.path.join("drops", "fpd_box.tim"),
                            corpus_files(["fpd_box.tim"])["fpd_box.tim"])
        browser = self.browser
        browser.open("pc9821", "")
        browser.give_files([first])
        browser.wait_for_prompt_or_end(0)
        browser.give_files([second])
        state = browser.wait(lambda s: s["runs"] == 2 and s["state"] == "waiting")
        self.assertEqual(state["stdout"], BANNER + "\nfpd_box.tim")
        linux = self.linux_run(corpus_files(["fpd_box.tim"]), "pc9821", "", "")
        check_picture(self, browser.canvas_rgb()[1], linux["dumps"][0], "second run")
        browser.press(Keys.ESCAPE)
        browser.wait(lambda s: s["state"] == "ended")

    def test_scale_keeps_the_picture(self):
        """A 3x screen, in a window with room for it, is the same 640x480
        picture, drawn three times as large."""
        files = corpus_files(["nlh_bg.tim"])
        linux = self.linux_run(files, "pc9821", "", "")
        browser = self.browser
        driver = browser.driver
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 2100, "height": 1200, "deviceScaleFactor": 1, "mobile": False})
        try:
            browser.open("pc9821", "", scale="3")
            browser.give_files([self.write(os.path.join("scaled", "nlh_bg.tim"),
                                           files["nlh_bg.tim"])])
            browser.wait_for_prompt_or_end(0)
            box = driver.execute_script(
                "const r = document.getElementById('screen').getBoundingClientRect();"
                "return [r.width, r.height];")
            self.assertEqual(box, [1920, 1440])
            check_picture(self, browser.canvas_rgb()[1], linux["dumps"][0], "3x")
            browser.press(Keys.ESCAPE)
            browser.wait(lambda s: s["state"] == "ended")
        finally:
            driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


if __name__ == "__main__":
    main()
