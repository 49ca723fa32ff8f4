"""The picture a person should see on the modelled PC-98 screen, worked
out from the TIM files alone, for the screen tests: an index screen and a
hardware palette for the PC-9821, the board's memory for the GA-1024, and
the rules of placement, clearing, recolouring and true-colour rendering.
Images come from grelvo_e2e.read_tim, the reference reader."""

import os

from PIL import Image

WIDTH, HEIGHT = 640, 480
CENTRE_X, CENTRE_Y = 320, 224
PC9821_ROWS = 464          # the PC-9821 writes rows 0 to 463 only
CUBE_STEP = 51


def cube_colour(index):
    """(r, g, b) of a colour-cube entry: index = 36 blue + 6 green + red."""
    blue, rest = divmod(index, 36)
    green, red = divmod(rest, 6)
    return (red * CUBE_STEP, green * CUBE_STEP, blue * CUBE_STEP)


def widen(field, bits):
    """A bits-wide field as 8 bits, its top bits repeated below it."""
    return (field << (8 - bits)) | (field >> (2 * bits - 8))


class Random:
    """x = x * 22695477 + 1 (mod 2^32) from x = 1; each draw gives bits
    16-30 of x."""

    def __init__(self):
        self.x = 1

    def draw(self):
        self.x = (self.x * 22695477 + 1) & 0xFFFFFFFF
        return (self.x >> 16) & 0x7FFF


def diffuse_row(rgb, width, random):
    """Cube indices of one row of (r, g, b) bytes: each channel rounded down
    to a level, a share of its error carried to the next pixel, the share
    picked by one random draw per pixel."""
    work = [[rgb[3 * j + 2], rgb[3 * j + 1], rgb[3 * j]] for j in range(width)]
    work.append([0, 0, 0])   # blue, green, red, as the display works
    out = bytearray(width)
    for j in range(width):
        levels = []
        for c in range(3):
            level = min(work[j][c] // CUBE_STEP, 5)
            work[j][c] -= CUBE_STEP * level
            levels.append(level)
        out[j] = 36 * levels[0] + 6 * levels[1] + levels[2]
        p = random.draw() & 0x300
        for c in range(3):
            e = work[j][c]
            share = e >> 1 if p in (0x000, 0x100) else (3 * (e >> 2) if p == 0x200 else e >> 2)
            work[j + 1][c] += share
    return out


class Screen:
    """What the run has put on the screen so far. kind: 'pc9821' (the
    256-colour mode through the hardware palette) or 'ga' (the GA-1024
    board, palette mode or RGB565)."""

    def __init__(self, kind):
        self.kind = kind
        self.pixels = [0] * (WIDTH * HEIGHT)  # indices, or RGB565 words
        self.hardware = [(0, 0, 0)] * 256     # PC-9821 palette / board table
        self.palette = [(0, 0, 0)] * 256      # the program's image palette
        self.true_colour = False
        self.prev_width, self.prev_height = 640, 512
        self.random = Random()

    # ---------------------------------------------------------- primitives

    def put_row(self, x, y, values):
        """One row at (x, y): on the PC-9821 a row starting left of the
        screen or outside rows 0-463 is dropped and cut at column 639; the
        board clips at every edge."""
        if self.kind == "pc9821":
            if x < 0 or y < 0 or x > 639 or y >= PC9821_ROWS:
                return
        elif y < 0 or y >= HEIGHT:
            return
        start, end = max(0, -x), min(len(values), WIDTH - x)
        if start < end:
            at = y * WIDTH + x
            self.pixels[at + start:at + end] = list(values[start:end])

    def fill(self, x, y, width, height):
        for row in range(y, y + height):
            self.put_row(x, row, [0] * min(width, WIDTH))

    def load_palette(self):
        """The image palette into the hardware; the board takes no table
        entries while it is in RGB565."""
        if self.kind == "pc9821" or not self.true_colour:
            self.hardware = list(self.palette)

    def prepare(self, width, height):
        """Clears what the previous image leaves uncovered."""
        pw, ph = self.prev_width, self.prev_height
        px, py = max(0, CENTRE_X - pw // 2), max(0, CENTRE_Y - ph // 2)
        if self.kind == "ga":
            if width < pw or height < ph:
                self.fill(px, py, pw, ph)
        elif width < pw:
            self.fill(px, py, pw, ph)
        elif height < ph:
            band = (ph - height + 1) // 2
            self.fill(px, py, pw, band)
            self.fill(px, CENTRE_Y + height // 2, pw, band)
        self.prev_width, self.prev_height = width, height

    # -------------------------------------------------------------- images

    def show(self, output):
        """Draws one image as the program does: palette images at
        x = 320 - w/2 (0 for images wider than 640), y = 224 - h/2; 16-bit
        images centred with both corners raised to 0."""
        if output.kind == "RGB":
            self.show_true_colour(output)
        else:
            self.show_palette_image(output)

    def recolour(self, output):
        """A further colour table of the image that is shown."""
        self.palette[:len(output.palette)] = output.palette
        self.load_palette()

    def show_palette_image(self, output):
        self.recolour(output)
        self.prepare(output.width, output.height)
        if self.true_colour:
            self.true_colour = False
            if self.kind == "ga":   # board back to 256 colours, memory cleared
                self.pixels = [0] * (WIDTH * HEIGHT)
                self.load_palette()
        x = max(0, CENTRE_X - output.width // 2)
        y = CENTRE_Y - output.height // 2
        w = output.width
        for r in range(output.height):
            self.put_row(x, y + r, output.pixels[r * w:(r + 1) * w])

    def show_true_colour(self, output):
        self.prepare(output.width, output.height)
        if not self.true_colour:
            self.true_colour = True
            if self.kind == "pc9821":
                self.hardware[:216] = [cube_colour(i) for i in range(216)]
            else:
                self.pixels = [0] * (WIDTH * HEIGHT)
        w, h = output.width, output.height
        dx, dy = max(0, CENTRE_X - w // 2), max(0, CENTRE_Y - h // 2)
        for r in range(h):
            row = output.pixels[3 * w * r:3 * w * (r + 1)]
            if self.kind == "pc9821":
                values = diffuse_row(row, w, self.random)
            else:
                values = [((row[3 * j] & 0xF8) << 8) | ((row[3 * j + 1] & 0xFC) << 3)
                          | (row[3 * j + 2] >> 3) for j in range(w)]
            self.put_row(dx, dy + r, values)

    # ------------------------------------------------------------- picture

    def picture(self):
        """The 640x480 picture as RGB bytes, rows top first."""
        if self.kind == "ga" and self.true_colour:
            colours = {}
            for word in set(self.pixels):
                colours[word] = bytes((widen(word >> 11, 5), widen((word >> 5) & 0x3F, 6),
                                       widen(word & 0x1F, 5)))
        else:
            colours = {i: bytes(c) for i, c in enumerate(self.hardware)}
        return b"".join(colours[p] for p in self.pixels)


def expected_pictures(kind, images):
    """The picture at every wait of a run that shows images, a list of
    Tim records in the order the run reads them (each colour table of an
    image is a wait of its own)."""
    screen, pictures = Screen(kind), []
    for tim in images:
        screen.show(tim.outputs[0])
        pictures.append(screen.picture())
        for output in tim.outputs[1:]:
            screen.recolour(output)
            pictures.append(screen.picture())
    return pictures


def picture_of(path):
    """A picture file (BMP, PNG) as 640x480 RGB bytes, read by Pillow."""
    with Image.open(path) as image:
        return image.size, image.convert("RGB").tobytes()


def check_picture(case, actual, expected, what):
    """actual and expected: RGB bytes of 640x480; names the first pixel
    that differs."""
    if actual == expected:
        return
    diffs = [i // 3 for i in range(0, len(expected), 3)
             if actual[i:i + 3] != expected[i:i + 3]]
    first = diffs[0] if diffs else 0
    case.fail("%s: %d pixels differ; first at (%d, %d): %s, expected %s" % (
        what, len(diffs), first % WIDTH, first // WIDTH,
        tuple(actual[3 * first:3 * first + 3]), tuple(expected[3 * first:3 * first + 3])))


def dump_names(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("screen-"))
