"""The round trip from outside: the PNG files grelvo writes with
--alpha=stp give back, through --to-tim, the very TIM bytes they came from
(real files, packs and disc images, and made ones of every layout the
origin record carries), and through --put-back the very file; an edited
picture put back into a raw CD image made of the real files leaves every
sector sound by an EDC/ECC check written here from ECMA-130
(cd_sectors.py), is found again by a search with its new pixels (read by
Pillow), and changes nothing else; a picture of another shape is refused.
Pictures made by Pillow: palettes kept whole, colours counted, reduced
with --quantise (the TIM read back by ImageMagick), transparency kept."""

import glob
import os
import random
import shutil
import struct
import subprocess

from PIL import Image, PngImagePlugin

import cd_sectors
from grelvo_e2e import (CORPUS_PACKS, CORPUS_TIM, TempFolder, main, make_tim, needs_corpus,
                        read_bytes, read_faults, run, skip_without_right)
from test_faults import as_nobody

GENISOIMAGE = shutil.which("genisoimage")
PNGCHECK = shutil.which("pngcheck")
KEY = "grelvo-origin"


def record_of(path):
    """The origin record of a PNG file, as Pillow reads its text chunk."""
    with Image.open(path) as png:
        text = png.text[KEY]
    return dict(line.split(" ", 1) for line in text.splitlines())


def image_bytes(data, offset):
    """The bytes of the TIM image at offset: to the end of its pixel data
    and the padding its pixel block's length counts (up to 4 bytes)."""
    flags = struct.unpack_from("<I", data, offset + 4)[0]
    block = offset + 8 + (struct.unpack_from("<I", data, offset + 8)[0] if flags & 8 else 0)
    length, _, _, units, height = struct.unpack_from("<IHHHH", data, block)
    end = block + 12 + 2 * units * height
    if 0 < block + length - end <= 4 and block + length <= len(data):
        end = block + length
    return data[offset:end]


def save_with_record(image, path, record_text):
    info = PngImagePlugin.PngInfo()
    info.add_text(KEY, record_text)
    image.save(path, pnginfo=info)


class RoundTrip(TempFolder):

    def grelvo(self, *args, status=0):
        result = run(list(args), self.dir)
        self.assertEqual(result.returncode, status, result.stderr.decode())
        if args[0] in ("--to-tim", "--put-back"):
            self.assertEqual(result.stdout, b"")  # no banner, no console text
        return result

    def pictures(self, *inputs, scan=True, folder="png"):
        """The PNG files of a run with --alpha=stp."""
        out = self.path(folder)
        os.makedirs(out, exist_ok=True)
        self.grelvo(*(["--scan"] if scan else []), "--png", "--alpha=stp", "-c", *inputs, out)
        return sorted(glob.glob(os.path.join(out, "*.png")))

    def to_tim(self, pngs, *options, folder="tim", status=0):
        out = self.path(folder)
        os.makedirs(out, exist_ok=True)
        result = self.grelvo("--to-tim", *options, *pngs, out, status=status)
        return out, result.stderr.decode()

    def made_by_record(self, pngs, tim_folder):
        """{(file, offset): TIM bytes made} for pictures grelvo wrote: the
        TIM image is named after its table 0's picture."""
        made = {}
        for png in pngs:
            record = record_of(png)
            if record["table"] != "0":
                continue
            name = os.path.basename(png)[:-4] + ".tim"
            made[(record["file"], int(record["offset"]))] = read_bytes(
                os.path.join(tim_folder, name))
        return made

    def edited(self, png, box):
        """The picture with its pixels changed and a transparent area drawn
        (as RGBA, as an editor saves it), its record kept."""
        with Image.open(png) as picture:
            record_text = picture.text[KEY]
            rgba = picture.convert("RGBA")
        width, height = rgba.size
        for y in range(height):
            for x in range(width):
                if (x + y) % 5 == 0:  # colours grelvo's 5-bit channels give exactly
                    rgba.putpixel((x, y), (255, (x % 32) * 255 // 31, 0, 255))
        for y in range(box[1], box[3]):
            for x in range(box[0], box[2]):
                rgba.putpixel((x, y), (0, 0, 0, 0))
        out = png[:-4] + "_edited.png"
        save_with_record(rgba, out, record_text)
        return out, rgba


@needs_corpus
class Exact(RoundTrip):
    """Unedited pictures give back their TIM bytes."""

    def test_real_files_and_packs(self):
        corpus = sorted(glob.glob(os.path.join(CORPUS_TIM, "*.tim")))
        packs = sorted(glob.glob(os.path.join(CORPUS_PACKS, "*.pac")))
        pngs = self.pictures(*corpus, *packs)
        tims, notes = self.to_tim(pngs)
        self.assertEqual(notes.count("grelvo: made "), len(os.listdir(tims)))
        made = self.made_by_record(pngs, tims)
        sources = {os.path.basename(p): read_bytes(p) for p in corpus + packs}
        images = 0
        for (name, offset), tim in sorted(made.items()):
            self.assertTrue(tim == image_bytes(sources[name], offset),
                            "%s at %d: not the bytes it came from" % (name, offset))
            images += 1
        # Every real .tim file is one image, whole.
        for path in corpus:
            self.assertTrue(made[(os.path.basename(path), 0)] == sources[os.path.basename(path)],
                            path)
        self.assertGreaterEqual(images, len(corpus) + 10)
        # The packs read as packs (not searched) name the same images.
        face = self.write("face.pac", sources["pack1.pac"])
        pack_pngs = self.pictures(face, scan=False, folder="pack")
        pack_tims, _ = self.to_tim(pack_pngs, folder="pack_tim")
        for png in pack_pngs:
            record = record_of(png)
            tim = read_bytes(os.path.join(pack_tims, os.path.basename(png)[:-4] + ".tim"))
            self.assertTrue(tim == image_bytes(sources["pack1.pac"], int(record["offset"])), png)

    def test_made_images_of_every_layout(self):
        """What the record carries: several tables, reserved flag bits, a
        16-bit image after a table block, table fields the reader does not
        take, tables past their block, padding, a palette image without
        pixels."""
        made = {}

        def tim(name, *options):
            made[name] = make_tim(self.path("in", name), *options)
        os.makedirs(self.path("in"))
        tim("three.tim", "--flags", 8, "--width", 3, "--height", 5, "--cluts", 3, "--seed", 1)
        tim("two8.tim", "--flags", 9, "--width", 2, "--height", 3, "--cluts", 2, "--seed", 2)
        tim("junk.tim", "--flags", 0x0048FE98, "--width", 4, "--height", 2, "--seed", 3)
        tim("after.tim", "--flags", 0xA, "--width", 3, "--height", 2, "--cluts", 1,
            "--entries", 4, "--seed", 4)
        tim("fields.tim", "--flags", 8, "--width", 2, "--height", 2, "--entries", 256,
            "--cluts-field", 0, "--seed", 5)
        tim("past.tim", "--flags", 9, "--width", 1, "--height", 1, "--cluts", 1,
            "--cluts-field", 40, "--seed", 6)
        tim("none.tim", "--flags", 9, "--width", 0, "--height", 3, "--seed", 7)
        padded = bytearray(make_tim(self.path("pad.tim"), "--flags", 2, "--width", 3,
                                    "--height", 3, "--seed", 8))
        padded[8] += 2
        padded += b"\xAB\xCD"
        made["padded.tim"] = bytes(padded)
        self.write("in/padded.tim", made["padded.tim"])
        pngs = self.pictures(os.path.join(self.path("in"), "*.tim"), scan=False)
        tims, _ = self.to_tim(pngs)
        back = self.made_by_record(pngs, tims)
        self.assertEqual(sorted(back), sorted((name, 0) for name in made))
        for name, data in made.items():
            self.assertTrue(back[(name, 0)] == data, name)
        # The depths only a search reads: 24-bit rows of whole pixels and
        # of 5 and 4 bytes more (one and two bytes at each row's end), 4-bit
        # and 8-bit images without a colour table.
        found = b"junk"
        places = []
        for options in (("--flags", 3, "--width", 6, "--height", 2), ("--flags", 3, "--width", 5,
                        "--height", 3), ("--flags", 3, "--width", 7, "--height", 2),
                        ("--flags", 0, "--width", 2, "--height", 3),
                        ("--flags", 1, "--width", 3, "--height", 2)):
            found += bytes(-len(found) % 4)  # on the search's grid
            places.append(len(found))
            found += make_tim(self.path("depth.tim"), *options, "--seed", len(places))
        self.write("depths.bin", found)
        pngs = self.pictures("depths.bin", folder="depths")
        tims, _ = self.to_tim(pngs, folder="depths_tim")
        back = self.made_by_record(pngs, tims)
        self.assertEqual(sorted(back), [("depths.bin", at) for at in places])
        for (_, at), data in back.items():
            self.assertTrue(data == image_bytes(found, at), at)


@needs_corpus
class PutBack(RoundTrip):
    """Pictures put back into a disc image of the real files."""

    def disc(self):
        """The corpus on an ISO image (genisoimage), as raw Mode 2 sectors
        with a Form 2 sector after every third data sector, sealed."""
        if not GENISOIMAGE:
            raise AssertionError("genisoimage is missing (tools/install-deps.sh test)")
        tree = self.path("tree")
        os.makedirs(tree)
        for path in glob.glob(os.path.join(CORPUS_TIM, "*.tim")):
            shutil.copy(path, tree)
        subprocess.run([GENISOIMAGE, "-quiet", "-o", self.path("disc.iso"), tree], check=True)
        iso = read_bytes(self.path("disc.iso"))
        raw, starts = cd_sectors.raw_image(iso, mode=2, form2_every=3)
        self.write("disc.bin", raw)
        self.assertEqual(cd_sectors.unsound_sectors(raw), [])
        return iso, raw, starts

    def test_unedited_pictures_give_the_files_back(self):
        self.disc()
        for name in ("disc.bin", "disc.iso"):
            pngs = self.pictures(name, folder=name + ".png")
            result = self.grelvo("--put-back", name, *pngs, "--output", "new_" + name)
            self.assertIn("grelvo: wrote new_%s\n" % name, result.stderr.decode())
            self.assertTrue(read_bytes(self.path("new_" + name)) == read_bytes(self.path(name)),
                            name + ": not the file it was")
            self.assertGreaterEqual(len(pngs), 32)

    def test_edited_picture_into_a_raw_image(self):
        _, raw, starts = self.disc()
        pngs = self.pictures("disc.bin")
        # A 16-bit image and an 8-bit one, each spread over sectors.
        chosen = {}
        for png in pngs:
            record = record_of(png)
            if record["flags"] in ("0x00000002", "0x00000009") and record["table"] == "0":
                chosen.setdefault(record["flags"], png)
        self.assertEqual(len(chosen), 2)
        edits = {png: self.edited(png, (2, 3, 12, 9)) for png in chosen.values()}
        result = self.grelvo("--put-back", "disc.bin", *[e[0] for e in edits.values()],
                             "--output", "new.bin")
        self.assertRegex(result.stderr.decode(), r"sectors' EDC and ECC computed again")
        new = read_bytes(self.path("new.bin"))
        self.assertEqual(len(new), len(raw))
        self.assertEqual(cd_sectors.unsound_sectors(new), [])
        # The search finds each image where it was, with the new pixels.
        found = {os.path.basename(p) for p in self.pictures("new.bin", folder="again")}
        user_data = b"".join(raw[s:s + 2048] for s in starts)
        allowed = set()
        for png, (_, rgba) in edits.items():
            name = os.path.basename(png).replace("disc_", "new_")
            self.assertIn(name, found)
            with Image.open(self.path("again", name)) as again:
                self.assertEqual(again.convert("RGBA").tobytes(), rgba.tobytes(), name)
            # The image's bytes in the user data, and where each lies in
            # the file; of its sectors, the EDC and the P and Q parities.
            offset = int(record_of(png)["offset"])
            piece = next(i for i, s in enumerate(starts) if s <= offset < s + 2048)
            first = 2048 * piece + offset - starts[piece]
            for at in range(first, first + len(image_bytes(user_data, first))):
                sector_data = starts[at // 2048]
                allowed.add(sector_data + at % 2048)
                allowed.update(range(sector_data - 24 + 2072, sector_data - 24 + 2352))
        changed = [i for i in range(len(raw)) if raw[i] != new[i]]
        self.assertGreater(len(changed), 100)
        self.assertEqual([i for i in changed if i not in allowed], [])

    def test_refused_pictures_write_nothing(self):
        iso, raw, _ = self.disc()
        pngs = self.pictures("disc.bin")
        png = next(p for p in pngs if record_of(p)["flags"] == "0x00000002")
        with Image.open(png) as picture:
            record_text = picture.text[KEY]
            cropped = picture.crop((0, 0, picture.width, picture.height - 1))
        save_with_record(cropped, self.path("cropped.png"), record_text)
        other = next(p for p in pngs if p != png and record_of(p)["tables"] == "1")
        result = self.grelvo("--put-back", "disc.bin", other, "cropped.png",
                             "--output", "new.bin", status=1)
        errors = result.stderr.decode()
        self.assertRegex(errors, r"cropped.png: its TIM image is 16-bit, \d+x\d+, \d+ bytes; "
                                 r"the image at offset \d+ is 16-bit, \d+x\d+, \d+ bytes: a "
                                 r"picture put back must keep the depth, size and tables")
        self.assertIn("nothing is written", errors)
        Image.new("RGB", (4, 4)).save(self.path("plain.png"))
        result = self.grelvo("--put-back", "disc.bin", "plain.png", "--output", "new.bin",
                             status=1)
        self.assertIn("plain.png: it has no origin chunk", result.stderr.decode())
        # The ISO image holds no raw sectors: a picture of the raw one is refused.
        result = self.grelvo("--put-back", "disc.iso", pngs[0], "--output", "new.bin",
                             status=1)
        self.assertRegex(result.stderr.decode(), r"it came from a raw CD sector's user data, "
                                                 r"and offset \d+ of this file is a plain byte")
        self.assertFalse(os.path.exists(self.path("new.bin")))
        self.assertEqual(read_bytes(self.path("disc.bin")), raw)

    def test_the_file_itself_only_in_place(self):
        iso, _, _ = self.disc()
        pngs = self.pictures("disc.iso")
        edited, _ = self.edited(pngs[0], (0, 0, 2, 2))
        before = os.stat(self.path("disc.iso"))
        result = self.grelvo("--put-back", "disc.iso", edited, "--output", "./disc.iso",
                             status=1)
        self.assertIn("which --put-back writes only with --in-place", result.stderr.decode())
        self.grelvo("--put-back", "disc.iso", edited, "--output", "copy.iso")
        self.assertEqual(read_bytes(self.path("disc.iso")), iso)
        self.assertEqual(os.stat(self.path("disc.iso")).st_mtime_ns, before.st_mtime_ns)
        self.grelvo("--put-back", "disc.iso", edited, "--in-place")
        self.assertEqual(read_bytes(self.path("disc.iso")), read_bytes(self.path("copy.iso")))
        self.assertNotEqual(read_bytes(self.path("disc.iso")), iso)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])
        # A folder that takes no new name (read-only, the file writable):
        # other saves write such a file in place, which would cut FILE
        # short before it is read; --in-place refuses instead.
        prefix = as_nobody()
        if prefix is None:
            skip_without_right(self, "root, and nobody cannot run the program here: "
                               "permissions do not apply")
        os.chmod(self.dir, 0o755)
        os.mkdir(self.path("ro"))
        self.write("ro/disc.iso", iso)
        os.chmod(self.path("ro", "disc.iso"), 0o666)
        os.chmod(self.path("ro"), 0o555)
        result = run(["--put-back", "ro/disc.iso", edited, "--in-place"], self.dir, prefix=prefix)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("which its folder does not take: use --output", result.stderr.decode())
        self.assertEqual(read_bytes(self.path("ro", "disc.iso")), iso)


class SearchPlaces(RoundTrip):
    """Images where only the search at every byte finds them, in a file of
    plain bytes and raw sectors: off the 4-byte grid, with the lengths
    real writers leave, in the user data of Mode 2 sectors between plain
    stretches, one that runs from plain bytes into a sector, two in one
    sector. Each comes back whole, the file comes back byte for byte, and
    edited ones go back into their sectors (sealed) and plain bytes."""

    def made(self, name, *options):
        data = bytearray(make_tim(self.path(name), *options))
        os.remove(self.path(name))
        return data

    def layout(self):
        """The file, what the search reads in it (its plain bytes and its
        sectors' user data, in order), where each searched byte lies in the
        file, where its sectors start, and the images: {position in the
        searched data: (bytes, edited)}."""
        junk = random.Random(30)
        data = bytearray(b"HEAD" + junk.randbytes(3))
        images = {}

        def put(tim, edit=False, at=None):
            nonlocal data
            if at is not None:
                data += junk.randbytes(at - len(data))
            images[len(data)] = (bytes(tim), edit)
            data += tim
            data += junk.randbytes(junk.randrange(1, 6))

        headless = self.made("a.tim", "--flags", 2, "--width", 20, "--height", 10, "--seed", 1)
        struct.pack_into("<I", headless, 8, 2 * 20 * 10)
        put(headless, edit=True)
        other = self.made("b.tim", "--flags", 9, "--width", 2, "--height", 3, "--seed", 2)
        struct.pack_into("<I", other, 8 + 524, 300)  # junk after an exact table
        put(other)
        zero = self.made("c.tim", "--flags", 8, "--width", 2, "--height", 4, "--cluts", 2,
                         "--seed", 3)
        struct.pack_into("<HH", zero, 16, 0, 0)  # entries and count 0
        put(zero)
        plain_end = 6000
        spanning = self.made("d.tim", "--flags", 2, "--width", 30, "--height", 20, "--seed", 4)
        put(spanning, edit=True, at=plain_end - 700)
        put(self.made("e.tim", "--flags", 2, "--width", 40, "--height", 30, "--seed", 5),
            edit=True)
        sector_of_two = (len(data) - plain_end) // 2048 + 1
        put(self.made("f.tim", "--flags", 2, "--width", 2, "--height", 2, "--seed", 6),
            edit=True, at=plain_end + 2048 * sector_of_two + 101)
        put(self.made("g.tim", "--flags", 2, "--width", 3, "--height", 2, "--seed", 7),
            edit=True)
        put(self.made("h.tim", "--flags", 9, "--width", 3, "--height", 2, "--cluts", 3,
                      "--seed", 8))
        sectors_end = plain_end + 2048 * ((len(data) - plain_end) // 2048 + 1)
        data += junk.randbytes(sectors_end - len(data) + 9)
        padded = self.made("i.tim", "--flags", 9, "--width", 3, "--height", 4, "--cluts", 2,
                           "--seed", 9)
        padded[8:12] = struct.pack("<I", struct.unpack_from("<I", padded, 8)[0] + 2)
        padded[8 + 12 + 1024:8 + 12 + 1024] = b"\xAB\xCD"
        put(padded)
        data += junk.randbytes(33)
        # The plain stretch, Mode 2 sectors with a Form 2 one after the
        # second, the plain stretch after them.
        raw, place, starts = bytearray(data[:plain_end]), list(range(plain_end)), []
        for n, at in enumerate(range(plain_end, sectors_end, 2048)):
            if n == 2:
                raw += cd_sectors.sector(n, 2, b"\x55" * 2324, form2=True)
            starts.append(len(raw))
            place += range(len(raw) + 24, len(raw) + 24 + 2048)
            raw += cd_sectors.sector(n + 1, 2, bytes(data[at:at + 2048]))
        place += range(len(raw), len(raw) + len(data) - sectors_end)
        raw += data[sectors_end:]
        self.write("mixed.bin", bytes(raw))
        self.assertEqual({at % 4 for at in images}, {0, 1, 2, 3})
        return bytes(raw), bytes(data), place, starts, images

    def test_found_images_come_back_and_go_back(self):
        raw, data, place, starts, images = self.layout()
        pngs = self.pictures("mixed.bin")
        tims, _ = self.to_tim(pngs)
        back = self.made_by_record(pngs, tims)
        self.assertEqual(sorted(back), sorted(("mixed.bin", place[at]) for at in images))
        for at, (tim, _) in images.items():
            self.assertTrue(back[("mixed.bin", place[at])] == tim, "image at %d" % at)
        sectors = [range(s + 24, s + 2072) for s in starts]
        for png in pngs:
            record = record_of(png)
            offset = int(record["offset"])
            self.assertEqual(record["raw-cd"] == "1", any(offset in r for r in sectors), png)
        self.grelvo("--put-back", "mixed.bin", *pngs, "--output", "same.bin")
        self.assertTrue(read_bytes(self.path("same.bin")) == raw, "not the file it was")
        # Edited: only their bytes change, and the checksums of their sectors.
        chosen = {at: self.edited(png, (0, 0, 1, 1))
                  for png in pngs for at in images
                  if images[at][1] and record_of(png)["offset"] == str(place[at])}
        self.assertEqual(len(chosen), 5)
        result = self.grelvo("--put-back", "mixed.bin", *[e[0] for e in chosen.values()],
                             "--output", "new.bin")
        self.assertRegex(result.stderr.decode(), r"put back at offset %d \(%d bytes\)"
                         % (place[min(chosen)], len(images[min(chosen)][0])))
        new = read_bytes(self.path("new.bin"))
        self.assertEqual(len(new), len(raw))
        allowed = set()
        for at in chosen:
            for p in range(at, at + len(images[at][0])):
                allowed.add(place[p])
                for s in starts:
                    if s + 24 <= place[p] < s + 2072:
                        allowed.update(range(s + 2072, s + 2352))
        changed = {i for i in range(len(raw)) if raw[i] != new[i]}
        self.assertGreater(len(changed), 100)
        self.assertEqual(sorted(changed - allowed), [])
        touched = [s for s in starts if any(s + 2072 <= i < s + 2352 for i in changed)]
        self.assertGreaterEqual(len(touched), 3)
        self.assertEqual([s for s in starts if cd_sectors.faults(new[s:s + 2352])], [])
        found = {os.path.basename(p) for p in self.pictures("new.bin", folder="again")}
        for at, (png, rgba) in chosen.items():
            name = os.path.basename(png).replace("mixed_", "new_").replace("_edited", "")
            self.assertIn(name, found)
            with Image.open(self.path("again", name)) as again:
                self.assertEqual(again.convert("RGBA").tobytes(), rgba.tobytes(), name)

    def test_a_read_error_on_the_way_writes_nothing(self):
        """The file fails at its third read (a stand-in for a bad disk,
        tests/support/read_faults.cpp) before the image's offset: the
        reason is the read error, and nothing is written."""
        _, _, place, _, images = self.layout()
        pngs = self.pictures("mixed.bin")
        last = [p for p in pngs if record_of(p)["offset"] == str(place[max(images)])]
        result = run(["--put-back", "mixed.bin", *last, "--output", "new.bin"], self.dir,
                     env=read_faults("mixed.bin", eio_at=2))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr.decode(), r"read error at offset \d+: Input/output "
                                                 r"error; nothing is written")
        self.assertFalse(os.path.exists(self.path("new.bin")))


class Pictures(RoundTrip):
    """Pictures that grelvo did not write, made by Pillow."""

    def tim_palette(self, data):
        count = struct.unpack_from("<H", data, 16)[0]
        return list(struct.unpack_from("<%dH" % count, data, 20))

    def test_indexed_picture_keeps_its_whole_palette(self):
        picture = Image.new("P", (8, 4))
        palette = [(8 * i, 255 - 8 * i, 16 * (i % 4), ) for i in range(16)]
        picture.putpalette([c for colour in palette for c in colour])
        for x in range(8):
            for y in range(4):
                picture.putpixel((x, y), (x + y) % 3)
        picture.save(self.path("three.png"), bits=4)
        with Image.open(self.path("three.png")) as check:
            self.assertEqual(len(check.getpalette()) // 3, 16)
        tims, _ = self.to_tim(["three.png"])
        data = read_bytes(os.path.join(tims, "three.tim"))
        self.assertEqual(struct.unpack_from("<I", data, 4)[0], 8)
        # All 16 entries, each 8-bit channel to the nearest 5-bit one.
        want = [(round(r * 31 / 255) | round(g * 31 / 255) << 5 | round(b * 31 / 255) << 10)
                for r, g, b in palette]
        want = [c if c else 0x8000 for c in want]  # opaque black
        self.assertEqual(self.tim_palette(data), want)
        # grelvo reads it back: the picture's indices.
        out = self.path("bmp")
        os.makedirs(out)
        self.grelvo("-c", os.path.join(tims, "three.tim"), out)
        with Image.open(os.path.join(out, "three.bmp")) as bmp:
            self.assertEqual(list(bmp.getdata()), list(picture.getdata()))

    def test_colours_counted_and_reduced(self):
        picture = Image.new("RGBA", (32, 20))
        for i in range(32 * 20):
            picture.putpixel((i % 32, i // 32), (i % 32 * 8, i // 32 * 12, (i * 7) % 256, 255))
        for x in range(4):
            picture.putpixel((x, 0), (10, 200, 30, 0))
        picture.save(self.path("many.png"))
        _, errors = self.to_tim(["many.png"], "--bpp", "8", status=1)
        self.assertRegex(errors, r"grelvo: many.png: it has 6\d\d colours and a 8-bit TIM image "
                                 r"holds 256: --quantise reduces them")
        self.assertFalse(os.path.exists(self.path("tim", "many.tim")))
        tims, notes = self.to_tim(["many.png"], "--quantise")
        self.assertIn("made %s/many.tim (8-bit, 32x20, 1 colour table)" % tims, notes)
        data = read_bytes(os.path.join(tims, "many.tim"))
        identify = subprocess.run(["identify", "-format", "%m %w %h %k", "tim:" +
                                   os.path.join(tims, "many.tim")],
                                  capture_output=True, text=True)
        self.assertEqual(identify.returncode, 0, identify.stderr)
        m, w, h, colours = identify.stdout.split()
        self.assertEqual((m, w, h), ("TIM", "32", "20"))
        self.assertLessEqual(int(colours), 256)
        palette = self.tim_palette(data)
        pixels = data[8 + 12 + 512 + 12:]
        self.assertEqual(len(pixels), 640)
        # Transparent pixels, and only they, take colour 0x0000.
        for i, index in enumerate(pixels):
            self.assertEqual(palette[index] == 0, i < 4, i)

    def test_origin_chunk_passes_pngcheck(self):
        if not PNGCHECK:
            raise AssertionError("pngcheck is missing (tools/install-deps.sh test)")
        make_tim(self.path("x.tim"), "--flags", 9, "--width", 3, "--height", 2,
                 "--cluts", 2, "--seed", 9)
        self.write("x.bin", b"junk" * 5 + read_bytes(self.path("x.tim")))
        pngs = self.pictures("x.tim", "x.bin")
        check = subprocess.run([PNGCHECK, "-t"] + pngs, capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout)
        self.assertEqual(check.stdout.count("grelvo-origin:"), 4)
        record = record_of(self.path("png", "x_00000014_1.png"))
        self.assertEqual((record["file"], record["offset"], record["table"], record["tables"]),
                         ("x.bin", "20", "1", "2"))


if __name__ == "__main__":
    main()
