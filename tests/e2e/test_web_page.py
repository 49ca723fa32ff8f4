"""The web page in headless Chromium against the Linux build: the same files
and the same keys give, at every prompt, a canvas equal pixel for pixel to
the Linux build's GRELVO_SCREEN_DUMP picture, S downloads the very BMP file
the Linux build writes, ESC ends the run, a converter run's zip (read by
Python's zipfile) holds exactly the Linux build's files, and the hostile
files of test_malformed neither hang nor crash the page. The console panel
shows the Linux build's standard output (its bells counted, not shown).

Skips with one line where chromium, chromedriver, selenium or the built
page is missing; fails in CI (CI=true)."""

import io
import os
import shutil
import struct
import sys
import unittest
import zlib

import cd_sectors
from grelvo_e2e import ABORT, BANNER, CORPUS_TIM, SHARED, main, make_tim, read_bytes, run
from screen_support import check_picture
from web_page import Browser, missing
from test_scan import LENGTH_FORMS, random_bytes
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


def png_file(width, height, depth, colour, samples, chunks=(), interlaced=False):
    """A PNG file written from the format's own description: samples, one
    a channel a pixel, rows from the top; chunks go before the image data.
    Interlaced, the rows of Adam7's seven passes, each packed apart."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]

    def row_bytes(row):
        if depth == 16:
            return b"".join(struct.pack(">H", v) for v in row)
        if depth == 8:
            return bytes(row)
        bits = "".join(format(v, "0%db" % depth) for v in row)
        bits += "0" * (-len(bits) % 8)
        return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))

    rows = [samples[y * width * channels:(y + 1) * width * channels] for y in range(height)]
    passes = [(0, 0, 1, 1)]
    if interlaced:
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                  (1, 0, 2, 2), (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        for y in range(y0, height, dy):
            pixels = [rows[y][x * channels:(x + 1) * channels] for x in range(x0, width, dx)]
            if pixels:
                raw += b"\0" + row_bytes([v for p in pixels for v in p])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data))

    head = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) +
            b"".join(chunk(k, d) for k, d in chunks) + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


# The pictures the page refuses where Linux reads them.
PAGE_REFUSES = ("p4-interlaced.png",)


def png_forms(folder):
    """{name: PNG file} of each form, 12x7 pixels of random samples (the
    16-bit ones fall on every side of the values that round to another
    5-bit colour), written by Pillow where it writes the form and by
    png_file otherwise."""
    import random

    from PIL import Image

    rng = random.Random(7)
    width, height = 12, 7
    count = width * height

    def values(most, n=count):
        return [rng.randrange(most + 1) for _ in range(n)]

    def palette(entries):
        return struct.pack("%dB" % (3 * entries), *values(255, 3 * entries))

    forms = {}
    for depth in (1, 2, 4, 8):
        entries = 1 << depth
        forms["p%d.png" % depth] = png_file(width, height, depth, 3, values(entries - 1), [
            (b"PLTE", palette(entries)), (b"tRNS", bytes([0, 128]))])
    forms["p4-interlaced.png"] = png_file(width, height, 4, 3, values(15), [
        (b"PLTE", palette(16))], interlaced=True)
    for depth in (1, 2, 4, 8, 16):
        forms["grey%d.png" % depth] = png_file(width, height, depth, 0, values((1 << depth) - 1),
                                               [(b"tRNS", struct.pack(">H", 1))])
    forms["grey-alpha16.png"] = png_file(width, height, 16, 4, values(65535, 2 * count))
    forms["rgb16.png"] = png_file(width, height, 16, 2, values(65535, 3 * count), [
        (b"tRNS", struct.pack(">HHH", 1, 2, 3))])
    forms["rgba16.png"] = png_file(width, height, 16, 6, values(65535, 4 * count))
    forms["rgb8-interlaced.png"] = png_file(width, height, 8, 2, values(255, 3 * count),
                                            interlaced=True)
    made = {"grey-alpha8.png": Image.frombytes("LA", (width, height),
                                               bytes(values(255, 2 * count))),
            "rgba8.png": Image.frombytes("RGBA", (width, height), bytes(values(255, 4 * count))),
            "rgb8.png": Image.frombytes("RGB", (width, height), bytes(values(255, 3 * count)))}
    big = Image.frombytes("RGB", (32, 32), bytes(values(255, 3 * 1024)))
    made["rgb-many.png"] = big  # more than 256 colours
    few = Image.new("RGB", (width, height))
    few.putdata([(v * 8, 255 - v * 8, 40) for v in values(31)])
    made["rgb-few.png"] = few
    for name, image in made.items():
        path = os.path.join(folder, name)
        os.makedirs(folder, exist_ok=True)
        image.save(path, transparency=(1, 2, 3) if image.mode == "RGB" else None)
        forms[name] = read_bytes(path)
    return forms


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
        table; a file of the block lengths real writers leave, each image
        off the 4-byte grid; and a pack."""
        junk = bytearray(b"\x10\0\0\0" * 301)
        tims = list(corpus_files(["nlh_bg.tim", "psn_axol.tim", "nlh_t16.tim", "n0r_font.tim",
                                  "nlh_bace.tim", "nlh_stp8.tim", "nlh_alph.tim"]).values())
        for flags in (0, 1):
            tims.append(make_tim(self.path("bare%d.tim" % flags), "--flags", flags, "--width", 5,
                                 "--height", 3, "--seed", flags + 1))
        for tim in tims:
            junk += tim + bytes(-len(tim) % 4 + 12)
        forms = bytearray(random_bytes(5, 80))
        for i, (_, tim, _, _) in enumerate(LENGTH_FORMS):
            forms += tim + random_bytes(3 + 2 * i, 81 + i)
        return {"game.bin": bytes(junk), "forms.bin": bytes(forms), "face.pac": pack("pack1.pac")}

    def test_images_inside_any_file_as_bmp_and_png(self):
        """"Find images inside any file" with -c, 24-bit images, images
        without a colour table and the lengths real writers leave off the
        4-byte grid among them: the zip holds the Linux build's --scan
        files byte for byte; with "PNG" and each choice of alpha its PNG
        files are those of the Linux build's --scan --png run, under the
        same names, with the same chunks (palette, alpha, origin record)
        and pixels."""
        files = self.scan_files()
        paths = self.page_files(files, "scan")
        linux = self.linux_run(files, "pc9821", "-c", "", ["--scan"])
        self.assertEqual(len([n for n in linux["files"] if n.startswith("game_")]), 9)
        self.assertGreaterEqual(len([n for n in linux["files"] if n.startswith("forms_")]),
                                len(LENGTH_FORMS))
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

    def test_the_search_s_list_as_a_text_file(self):
        """"Find images inside any file", only listed: the download
        grelvo-list.txt is the Linux build's `--scan --list` output byte
        for byte, nothing else is downloaded, and each line Linux writes
        on standard error (the notes on lengths among them) is a
        message."""
        from selenium.webdriver.common.by import By

        files = self.scan_files()
        linux = self.linux_run(files, "pc9821", "", "", ["--scan", "--list"])
        self.assertEqual(linux["status"], 0, linux["stderr"])
        self.assertGreater(linux["stdout"].count(b"\nimage\t"), 10)
        self.assertIn(b"pixel-headless=", linux["stdout"])
        browser = self.browser
        browser.open("pc9821", "-c", scan=True)
        browser.driver.find_element(By.ID, "list").click()
        browser.give_files(self.page_files(files, "list"))
        state = browser.wait(lambda s: s["state"] == "ended")
        self.assertEqual((state["exitStatus"], state["downloads"]), (0, ["grelvo-list.txt"]))
        self.assertTrue(browser.downloaded(["grelvo-list.txt"])["grelvo-list.txt"] ==
                        linux["stdout"])
        messages = browser.driver.execute_script("return window.grelvoPage.messages;")
        self.check_lines_said([line[len("grelvo: "):]
                               for line in linux["stderr"].decode().splitlines()], messages)

    # ------------------------------------------------------------ the round trip

    def linux_round_trip(self, files, args, out="out"):
        """grelvo with the round trip's args in a folder of files (the
        pictures named as they are there): its status, its lines and the
        files it wrote into out, by name."""
        folder = self.path("linux-trip")
        shutil.rmtree(folder, ignore_errors=True)
        for name, data in files.items():
            self.write(os.path.join(folder, name), data)
        os.makedirs(os.path.join(folder, out))
        result = run(args, folder)
        written = {n: read_bytes(os.path.join(folder, out, n))
                   for n in os.listdir(os.path.join(folder, out))}
        lines = [line[len("grelvo: "):] for line in result.stderr.decode().splitlines()]
        return result.returncode, [line.replace(out + "/", "") for line in lines], written

    def page_round_trip(self, files, button, bpp="", target=None):
        """The page on the same files: the pictures' offer answered with
        button ("to-tim" or "put-back", into target); its status, messages
        and downloads. The pictures go in in their names' order."""
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select

        browser = self.browser
        browser.open("pc9821", "")
        browser.give_files(self.page_files(files, "trip"))
        browser.wait(lambda s: s["state"] == "choosing")
        Select(browser.driver.find_element(By.ID, "bpp")).select_by_value(bpp)
        if target:
            Select(browser.driver.find_element(By.ID, "put-back-file")).select_by_value(target)
        browser.driver.find_element(By.ID, button).click()
        state = browser.wait(lambda s: s["state"] == "ended")
        messages = browser.driver.execute_script("return window.grelvoPage.messages;")
        self.assertEqual(browser.errors(), [])
        return state, messages, browser.downloaded(state["downloads"])

    def check_lines_said(self, lines, messages):
        """Each of Linux's lines is one of the page's messages."""
        texts = [m["text"] for m in messages]
        for line in lines:
            self.assertIn(line, texts)

    def test_round_trip_of_the_page_s_own_pictures(self):
        """The PNG files the page makes with alpha stp, dropped again: as
        TIM files they are the Linux build's --to-tim files of the same
        pictures, byte for byte; put back into the file they came from,
        they give the very file back, as Linux's --put-back does."""
        files = self.scan_files()
        self.browser.open("pc9821", "-c", scan=True, save_as="png", alpha="stp")
        self.browser.give_files(self.page_files(files, "scan"))
        self.browser.wait(lambda s: s["state"] == "ended")
        pictures = self.zip_of("grelvo-png.zip")
        names = sorted(pictures)
        status, lines, tims = self.linux_round_trip(pictures, ["--to-tim"] + names + ["out"])
        self.assertEqual(status, 0)
        self.assertGreater(len(tims), 10)
        state, messages, downloads = self.page_round_trip(pictures, "to-tim")
        self.assertEqual(state["exitStatus"], 0)
        self.assertEqual(self.zip_of("grelvo-tim.zip"), tims)
        self.check_lines_said(lines, messages)
        self.assertEqual({m["look"] for m in messages if m["text"].startswith("made ")}, {"note"})

        game = {n: d for n, d in pictures.items() if n.startswith("game_")}
        game["game.bin"] = files["game.bin"]
        status, lines, patched = self.linux_round_trip(
            game, ["--put-back", "game.bin"] + sorted(n for n in game if n.endswith(".png")) +
            ["--output", "out/game.bin"])
        self.assertEqual(status, 0)
        self.assertTrue(patched["game.bin"] == files["game.bin"])
        state, messages, downloads = self.page_round_trip(game, "put-back", target="game.bin")
        self.assertEqual((state["exitStatus"], state["downloads"]), (0, ["game.bin"]))
        self.assertTrue(downloads["game.bin"] == files["game.bin"])
        self.check_lines_said(lines, messages)
        # The page knows these lines by their words: they are notes.
        said = [line for line in lines if ": put back at offset " in line or
                line == "wrote game.bin"]
        told = [m["look"] for m in messages if m["text"] in said]
        self.assertGreater(len(said), 5)
        self.assertEqual(told, ["note"] * len(said))

    def test_pictures_of_every_form_become_the_linux_build_s_tim_files(self):
        """Pictures grelvo did not write, of each form PNG has (indexed at
        1, 2, 4 and 8 bits with alpha for some entries; grey at 1 to 16
        bits, with a transparent grey; grey and alpha; RGB with a
        transparent colour and RGBA, at 8 and 16 bits; interlaced): the
        page's TIM files are the Linux build's, byte for byte, its
        messages Linux's lines. With 8-bit chosen, a picture of more than
        256 colours is refused with Linux's words and the page says how to
        reduce them; an interlaced picture of fewer than 8 bits a sample,
        which the page's PNG library cannot read, is refused with the way
        out."""
        pictures = png_forms(self.path("forms"))
        names = sorted(pictures)
        status, lines, tims = self.linux_round_trip(pictures, ["--to-tim"] + names + ["out"])
        page_names = [n for n in names if n not in PAGE_REFUSES]
        self.assertEqual((status, len(tims)), (0, len(names)))
        state, messages, _ = self.page_round_trip(pictures, "to-tim")
        self.assertEqual(state["exitStatus"], 1)
        self.assertEqual(self.zip_of("grelvo-tim.zip"),
                         {n: d for n, d in tims.items() if n[:-4] + ".png" in page_names})
        self.check_lines_said([line for line in lines if not line.startswith(
            tuple("made %s.tim " % n[:-4] for n in PAGE_REFUSES))], messages)
        for name in PAGE_REFUSES:
            self.assertTrue([m for m in messages if m["text"].startswith(name + ": ") and
                             "save it without interlacing" in m["text"]], messages)

        colour = {n: d for n, d in pictures.items() if n.startswith("rgb")}
        status, lines, tims = self.linux_round_trip(
            colour, ["--to-tim", "--bpp=8"] + sorted(colour) + ["out"])
        self.assertEqual(status, 1)
        self.assertTrue([line for line in lines if "--quantise reduces them" in line])
        state, messages, _ = self.page_round_trip(colour, "to-tim", bpp="8")
        self.assertEqual(state["exitStatus"], 1)
        self.assertEqual(self.zip_of("grelvo-tim.zip"), tims)
        self.check_lines_said(lines, messages)
        self.assertIn("The page reduces no colours", " ".join(m["text"] for m in messages))

    def test_edited_picture_into_a_raw_cd_image(self):
        """A picture of a raw CD image's image, its pixels changed and a
        part made transparent, put back by the page: the download is the
        Linux build's --put-back file, byte for byte, every sector sound by
        an EDC/ECC check of its own; the picture made another size is
        refused with Linux's reason, and nothing is downloaded."""
        from PIL import Image, PngImagePlugin

        tims = corpus_files(["nlh_bg.tim", "psn_axol.tim"])
        data = bytes(3000) + tims["nlh_bg.tim"] + bytes(5000) + tims["psn_axol.tim"]
        raw, _ = cd_sectors.raw_image(data + bytes(-len(data) % 2048), mode=2, form2_every=3)
        os.makedirs(self.path("disc", "png"))
        self.write(os.path.join("disc", "disc.bin"), raw)
        result = run(["--scan", "--png", "--alpha=stp", "-c", "disc.bin", "png"],
                     self.path("disc"))
        self.assertEqual(result.returncode, 0, result.stderr)
        name = sorted(os.listdir(self.path("disc", "png")))[0]
        edited = {}
        with Image.open(self.path("disc", "png", name)) as picture:
            info = PngImagePlugin.PngInfo()
            info.add_text("grelvo-origin", picture.text["grelvo-origin"])
            changed = picture.copy()
            changed.paste(1, (10, 10, 60, 40))
            changed.paste(0, (0, 0, 8, 8))  # entry 0: transparent
            for label, image in (("edited", changed), ("resized", changed.resize((32, 32)))):
                out = io.BytesIO()
                image.save(out, "PNG", pnginfo=info)
                edited[label] = out.getvalue()
        for label in ("edited", "resized"):
            with self.subTest(label):
                files = {"disc.bin": raw, name: edited[label]}
                status, lines, linux = self.linux_round_trip(
                    files, ["--put-back", "disc.bin", name, "--output", "out/disc.bin"])
                state, messages, downloads = self.page_round_trip(files, "put-back",
                                                                  target="disc.bin")
                self.assertEqual(state["exitStatus"], status)
                self.check_lines_said(lines, messages)
                if label == "resized":
                    self.assertEqual((status, state["downloads"], linux), (1, [], {}))
                    continue
                self.assertEqual(status, 0)
                self.assertTrue(downloads["disc.bin"] == linux["disc.bin"])
                self.assertNotEqual(downloads["disc.bin"], raw)
                self.assertEqual(cd_sectors.unsound_sectors(downloads["disc.bin"]), [])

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
