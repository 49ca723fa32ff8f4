"""Runs of the Linux build and of the web page on the same files and keys,
for the web tests: the Linux build's console, status, screen dumps and
files, and the page's state with its canvas at every prompt."""

import io
import os
import shutil
import struct
import subprocess

from grelvo_e2e import CORPUS_PACKS, CORPUS_TIM, TempFolder, read_bytes, run
from screen_support import check_picture, dump_names, picture_of

ESC = "\x1b"


def corpus_files(names=None):
    names = names or sorted(os.listdir(CORPUS_TIM))
    return {n: read_bytes(os.path.join(CORPUS_TIM, n)) for n in names}


def pack(name):
    return read_bytes(os.path.join(CORPUS_PACKS, name))


def png_chunks(data):
    """A PNG file's chunks but its image data, [(type, data)] in order, and
    its image data's chunks counted as one."""
    chunks, at = [], 8
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        if kind != b"IDAT":
            chunks.append((kind, data[at + 8:at + 8 + length]))
        elif not chunks or chunks[-1][0] != b"IDAT":
            chunks.append((kind, b""))
        at += 12 + length
    return chunks


class LinuxAndPage(TempFolder):
    """A test case with a browser (self.browser, set up by the class) that
    runs the Linux build and the page side by side."""

    def linux_run(self, files, machine, option, keys, long_options=()):
        """The Linux build on the same files: {'stdout', 'status', 'dumps'
        (RGB pictures), 'files' ({name: bytes})}."""
        folder = self.path("linux-%s-%s%s" % (machine, option or "none", "".join(long_options)))
        shutil.rmtree(folder, ignore_errors=True)
        for name, data in files.items():
            self.write(os.path.join(folder, "in", name), data)
        os.makedirs(os.path.join(folder, "out"))
        os.makedirs(os.path.join(folder, "dumps"))
        args = (list(long_options) + ([option] if option else []) +
                ["*.*", os.path.join(folder, "out")])
        result = run(args, os.path.join(folder, "in"), stdin=keys.encode(),
                     env={"GRELVO_MACHINE": machine,
                          "GRELVO_SCREEN_DUMP": os.path.join(folder, "dumps")})
        dumps = [picture_of(os.path.join(folder, "dumps", n))[1]
                 for n in dump_names(os.path.join(folder, "dumps"))]
        out = {name: read_bytes(os.path.join(folder, "out", name))
               for name in os.listdir(os.path.join(folder, "out"))}
        return {"stdout": result.stdout, "stderr": result.stderr,
                "status": result.returncode, "dumps": dumps, "files": out}

    def page_files(self, files, label="page"):
        """The files written where the browser can pick them: their paths."""
        folder = self.path(label)
        shutil.rmtree(folder, ignore_errors=True)
        return [self.write(os.path.join(folder, name), data) for name, data in files.items()]

    def page_run(self, files, machine, option, keys, presses=None):
        """The page on the same files, one key of keys at each prompt (or
        of presses, when given: selenium's keys, or functions of the
        browser that answer the prompt): {'state', 'canvases', ...} with
        the canvas read at every prompt."""
        from selenium.webdriver.common.keys import Keys

        paths = self.page_files(files, "page-%s-%s" % (machine, option or "none"))
        presses = presses or [Keys.ESCAPE if key == ESC else key for key in keys]
        browser = self.browser
        browser.open(machine, option)
        browser.give_files(paths)
        canvases = []
        while True:
            state = browser.wait_for_prompt_or_end(len(canvases))
            if state["state"] == "ended":
                break
            size, rgb = browser.canvas_rgb()
            self.assertEqual(size, (640, 480))
            canvases.append(rgb)
            self.assertTrue(browser.responsive(), "the page is frozen at a prompt")
            self.assertLess(len(canvases), len(presses) + 1, "more prompts than keys")
            press = presses[len(canvases) - 1]
            if callable(press):
                press(browser)
            else:
                browser.press(press)
        state["canvases"] = canvases
        self.assertEqual(browser.errors(), [])
        return state

    def check_same(self, files, machine, option, keys, presses=None):
        """Linux and the page on the same run; gives both. An ESC pressed
        at a prompt of the page is, for the Linux build, the end of its
        keys: a script's ESC would end the run before that prompt waits,
        while a script that has run out ends it as the prompt begins to
        wait, with the same message and the same last picture."""
        linux_keys = keys.split(ESC)[0]
        linux = self.linux_run(files, machine, option, linux_keys)
        page = self.page_run(files, machine, option, keys, presses)
        self.assertEqual(page["exitStatus"], linux["status"])
        self.assertEqual(page["stdout"], linux["stdout"].replace(b"\x07", b"").decode())
        self.assertEqual(page["beeps"], linux["stdout"].count(b"\x07"))
        self.assertEqual(len(page["canvases"]), len(linux["dumps"]))
        for i, (canvas, dump) in enumerate(zip(page["canvases"], linux["dumps"])):
            check_picture(self, canvas, dump, "%s prompt %d" % (machine, i))
        return linux, page

    def check_same_png(self, page, linux, name):
        """The page's PNG file is the Linux build's but for how its pixels
        are compressed: the same chunks in the same order (the header, the
        palette, its alpha, the origin record, every one byte for byte),
        the same pixels as Pillow reads them, with alpha; pngcheck passes
        it."""
        from PIL import Image

        self.assertEqual(png_chunks(page), png_chunks(linux), name)
        with Image.open(io.BytesIO(page)) as a, Image.open(io.BytesIO(linux)) as b:
            self.assertEqual((a.mode, a.size), (b.mode, b.size), name)
            self.assertTrue(a.tobytes() == b.tobytes(), name)
            self.assertTrue(a.convert("RGBA").tobytes() == b.convert("RGBA").tobytes(), name)
        checked = subprocess.run(["pngcheck", "-q", "-"], input=page, capture_output=True)
        self.assertEqual(checked.returncode, 0, (name, checked.stdout))

    def zip_of(self, name):
        """{name: bytes} of the zip download name, read by Python's
        zipfile, which also checks every entry's CRC."""
        import zipfile

        archive = self.browser.downloaded([name])[name]
        with zipfile.ZipFile(io.BytesIO(archive)) as z:
            self.assertIsNone(z.testzip())
            return {entry: z.read(entry) for entry in z.namelist()}

    def zipped(self):
        """{name: bytes} of the run's zip of BMP files (zip_of)."""
        return self.zip_of("grelvo-bmp.zip")
