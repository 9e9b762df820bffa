#!/usr/bin/env python3
"""Takes the README pictures: runs the real program in tmux at 80x25, reads
the screen back with its colours and draws it as a PC text screen would, in
the 16 PC colours with an 8x16 code page 437 console font, 9 dots per column.

    screenshots.py --build BUILD_DIR --out docs/images
    screenshots.py --render CAPTURE.txt --out-file picture.png   (a saved capture)

Standard library only; needs tmux and a PSF console font with a Unicode table
(console-data's default8x16.psf.gz by default). The terminal and its reader
are the end-to-end tests' (tests/e2e/tmuxterm.py).
"""

import argparse
import gzip
import os
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import tmuxterm  # noqa: E402
from tmuxterm import COLS, ROWS  # noqa: E402

# The PC text-mode palette, by PC colour number.
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
DEFAULT_FONT = "/usr/share/consolefonts/default8x16.psf.gz"
BLOCK = "\u2588"
LIGHT_SHADE = "\u2591"


# --- Reading the screen ----------------------------------------------------------


class Cell:
    __slots__ = ("ch", "fg", "bg")

    def __init__(self, ch, fg, bg):
        self.ch, self.fg, self.bg = ch, fg, bg


def pc_colour(colour, default):
    """A colour of the terminal reader (a PC colour number, None for the
    terminal's default, or a 256-colour or RGB one) as a PC colour."""
    if colour is None:
        return default
    if not isinstance(colour, int):
        raise ValueError(f"colour {colour} is not one of the 16 PC colours")
    return colour


def picture_cell(cell):
    """A cell of the terminal reader as the picture draws it: the default
    colours white on black, bold as the bright colours (as eight-colour
    terminals show them), reverse swapped."""
    fg, bg = pc_colour(cell.fg, 7), pc_colour(cell.bg, 0)
    if "bold" in cell.attrs and fg < 8:
        fg += 8
    if "reverse" in cell.attrs:
        fg, bg = bg, fg
    return Cell(cell.ch or " ", fg, bg)


def picture_grid(screen):
    """A tmuxterm.Screen as ROWS lists of COLS picture cells."""
    return [[picture_cell(screen.cell(r, c)) for c in range(1, COLS + 1)]
            for r in range(1, ROWS + 1)]


def parse_capture(text):
    """`capture-pane -p -e -N` output as ROWS lists of COLS cells."""
    return picture_grid(tmuxterm.parse_capture(text, ROWS, COLS))


# --- Drawing it ----------------------------------------------------------------


class PsfFont:
    """A PSF 1 or 2 console font with its Unicode table."""

    def __init__(self, path):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            data = f.read()
        if data[:2] == b"\x36\x04":
            mode, self.height = data[2], data[3]
            count, self.width, offset = (512 if mode & 1 else 256), 8, 4
            size, has_table, unit = self.height, mode & 2, 2
        elif data[:4] == b"\x72\xb5\x4a\x86":
            _, offset, flags, count, size, self.height, self.width = struct.unpack_from(
                "<7I", data, 4)
            has_table, unit = flags & 1, 0
        else:
            raise ValueError(f"{path} is not a PSF font")
        if not has_table:
            raise ValueError(f"{path} has no Unicode table")
        row_bytes = (self.width + 7) // 8
        self.glyphs = []
        for g in range(count):
            raw = data[offset + g * size:offset + (g + 1) * size]
            self.glyphs.append([
                int.from_bytes(raw[r * row_bytes:(r + 1) * row_bytes], "big")
                for r in range(self.height)
            ])
        self.index = {}
        self._read_table(data[offset + count * size:], unit)

    def _read_table(self, table, unit):
        glyph, i = 0, 0
        while glyph < len(self.glyphs) and i < len(table):
            if unit == 2:  # PSF 1: UCS-2 values, 0xFFFE starts sequences, 0xFFFF ends
                value = struct.unpack_from("<H", table, i)[0]
                i += 2
                if value == 0xFFFF:
                    glyph += 1
                elif value == 0xFFFE:
                    while struct.unpack_from("<H", table, i)[0] != 0xFFFF:
                        i += 2
                else:
                    self.index.setdefault(chr(value), glyph)
            else:  # PSF 2: UTF-8, 0xFE starts sequences, 0xFF ends
                end = table.index(b"\xff", i)
                singles = table[i:end].split(b"\xfe")[0]
                for ch in singles.decode("utf-8"):
                    self.index.setdefault(ch, glyph)
                i, glyph = end + 1, glyph + 1

    def glyph_index(self, ch):
        return self.index.get(ch, self.index.get("?", 0))


# Code page 437's box and block codes 192-223 fill the ninth dot column with
# their eighth, so lines join across cells; the others leave it blank.
LINE_GRAPHICS = set(bytes(range(0xC0, 0xE0)).decode("cp437"))


def render(grid, font, scale):
    """Palette indices, one bytes row per pixel row."""
    cell_w = font.width + 1 if font.width == 8 else font.width
    missing = sorted({c.ch for row in grid for c in row if c.ch not in font.index})
    if missing:
        print(f"warning: the font lacks {''.join(missing)!r}; drawn as '?'", file=sys.stderr)
    pixel_rows = []
    for row in grid:
        for y in range(font.height):
            line = bytearray()
            for cell in row:
                index = font.glyph_index(cell.ch)
                bits = font.glyphs[index][y]
                for x in range(cell_w):
                    if x < font.width:
                        on = bits >> (font.width - 1 - x) & 1
                    else:
                        on = cell.ch in LINE_GRAPHICS and bits & 1
                    line.extend([cell.fg if on else cell.bg] * scale)
            pixel_rows.extend([bytes(line)] * scale)
    return pixel_rows


def write_png(path, pixel_rows, palette):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    width, height = len(pixel_rows[0]), len(pixel_rows)
    raw = b"".join(b"\x00" + row for row in pixel_rows)
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) +
           chunk(b"PLTE", b"".join(bytes(rgb) for rgb in palette)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


# --- Driving the program -----------------------------------------------------------


class Tmux:
    """The program in the end-to-end tests' terminal: a private tmux server,
    on a pane of exactly 80x25."""

    def __init__(self, program, args, cwd):
        self.term = tmuxterm.TmuxTerm(program=program, args=args, cwd=cwd)
        self.term.start()

    def send(self, key):
        self.term.send_keys(key)

    def wait_for(self, predicate, what, timeout=20):
        def drawn(screen):
            if not self.term.running():
                raise RuntimeError(f"the program ended while waiting for {what}:\n"
                                   + screen.dump())
            return predicate(picture_grid(screen))
        try:
            return picture_grid(self.term.wait_screen(drawn, timeout, f"no {what}"))
        except AssertionError as e:
            raise RuntimeError(str(e)) from None

    def close(self):
        self.term.close()


def steady_title(colour):
    """A title screen caught between two halves of the banner animation: the
    frame and the block-letter banner whole, all in one colour."""

    def check(grid):
        frame = ([grid[0][c] for c in range(COLS)] + [grid[23][c] for c in range(COLS)] +
                 [grid[r][c] for r in range(24) for c in (0, COLS - 1)])
        banner = [cell for r in range(4, 9) for cell in grid[r][1:COLS - 1] if cell.ch != " "]
        colours = {cell.fg for cell in frame + banner}
        return (len(banner) > 100 and all(cell.ch == BLOCK for cell in banner) and
                grid[0][0].ch == "\u2554" and len(colours) == 1 and
                (colour is None or colours == {colour}))

    return check


def has_text(text, row):
    return lambda grid: text in "".join(cell.ch for cell in grid[row])


def take_pictures(build, out_dir, font, scale, colour):
    program = os.path.join(build, "thornkeeper")
    sample = os.path.join(build, "sample")
    for path in (program, os.path.join(sample, "TKSUPT1")):
        if not os.path.exists(path):
            sys.exit(f"screenshots: {path} is missing; build the project first")
    os.makedirs(out_dir, exist_ok=True)
    printout = os.path.join(tempfile.gettempdir(), f"tk-shots-printout.{os.getpid()}")
    term = Tmux(program, ["--printer", printout], sample)
    try:
        term.wait_for(has_text("The ultimate role-playing game", 11), "the title screen")
        try:
            title = term.wait_for(steady_title(colour), f"the banner in colour {colour}", 30)
        except RuntimeError:
            title = term.wait_for(steady_title(None), "a steady banner", 30)
        save(title, os.path.join(out_dir, "title.png"), font, scale)
        term.send("r")
        term.wait_for(has_text("S-Screen  P-Printer  Q-Quit", 11), "the output choice")
        term.send("s")
        page = term.wait_for(has_text("Press C to continue, S to stop, B for back", 23),
                             "the page prompt")
        save(page, os.path.join(out_dir, "sheet-page.png"), font, scale)
        term.send("s")
        term.wait_for(has_text("The ultimate role-playing game", 11), "the title screen again")
        term.send("q")
    finally:
        term.close()
        if os.path.exists(printout):
            os.remove(printout)


def save(grid, path, font, scale):
    write_png(path, render(grid, font, scale), PALETTE)
    print(f"wrote {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", help="the build folder (holds thornkeeper and sample/)")
    parser.add_argument("--out", default="docs/images", help="folder for the pictures")
    parser.add_argument("--render", metavar="CAPTURE", help="draw a saved capture instead")
    parser.add_argument("--out-file", help="the picture for --render")
    parser.add_argument("--font", default=DEFAULT_FONT)
    parser.add_argument("--scale", type=int, default=2, help="pixels per font dot")
    parser.add_argument("--colour", type=int, default=11,
                        help="PC colour of the banner on the title picture")
    args = parser.parse_args()
    font = PsfFont(args.font)
    if args.render:
        with open(args.render, encoding="utf-8") as f:
            grid = parse_capture(f.read())
        save(grid, args.out_file or os.path.splitext(args.render)[0] + ".png", font, args.scale)
    elif args.build:
        take_pictures(args.build, args.out, font, args.scale, args.colour)
    else:
        parser.error("give --build or --render")


if __name__ == "__main__":
    main()
