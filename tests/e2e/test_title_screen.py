"""The title screen, the menu and the screen view in a real terminal."""

import os
import unittest

from fixtures import (ENTER_PROMPT, OUTPUT_CHOICE, PAGE_PROMPT, TAGLINE, DataDir, require_tools,
                      start_at_title, title_shown)

MENU = {
    17: "R-Print Thornkeeper rules   C-Print character sheet",
    18: "S-Print Sequence sheet      U-Print universe sheet ",
    19: "P-Print instructions        Q-Quit                 ",
}
NORMAL = (7, 0)
HIGHLIGHT = (0, 7)
FILLS = {"█", "░"}


def setUpModule():
    require_tools()


def frame_glyph(row, col):
    """The border character at a cell of the title frame, or None inside it."""
    if row in (1, 24):
        corners = ("╔", "╗") if row == 1 else ("╚", "╝")
        return corners[0] if col == 1 else corners[1] if col == 80 else "═"
    if 2 <= row <= 23 and col in (1, 80):
        return "║"
    return None


def frame_cells():
    return [(r, c) for r in range(1, 25) for c in range(1, 81) if frame_glyph(r, c)]


def banner_cells(screen):
    return [(r, c) for r in range(5, 10) for c in range(7, 73) if screen.cell(r, c).ch != " "]


def animation_colour(screen):
    """The one colour of frame and banner in a snapshot taken between two
    halves, or None for a snapshot of a half still being drawn."""
    cells = [screen.cell(r, c) for r, c in frame_cells() + banner_cells(screen)]
    colours = {(c.fg, c.bg) for c in cells}
    fills = {screen.cell(r, c).ch for r, c in banner_cells(screen)}
    if len(colours) != 1 or len(fills) != 1:
        return None
    return next(iter(colours))[0], next(iter(fills))


class TitleScreenTest(unittest.TestCase):
    def test_layout_and_colours(self):
        term = start_at_title(self)
        screen = term.wait_screen(lambda s: animation_colour(s) is not None,
                                  message="no settled animation half")
        colour, fill = animation_colour(screen)
        self.assertIn(colour, range(1, 16))
        self.assertIn(fill, FILLS)
        for row, col in frame_cells():
            self.assertEqual(frame_glyph(row, col), screen.cell(row, col).ch, (row, col))

        texts = [(12, 25, TAGLINE), (10, 60, "TM"), (23, 70, "ver C.2")]
        texts += [(row, 15, line) for row, line in MENU.items()]
        for row, col, text in texts:
            self.assertEqual(text, screen.text(row, col, len(text)), f"row {row}")
            self.assertEqual({NORMAL}, screen.colours(row, col, len(text)), f"row {row}")
            self.assertEqual(set(), screen.attrs(row, col, len(text)), f"row {row}")
        # Nothing else inside the frame but the banner, nothing below it.
        written = {(r, c) for r, c0, t in texts for c in range(c0, c0 + len(t))}
        written |= {(r, c) for r in range(5, 10) for c in range(7, 73)}
        for row in range(2, 24):
            for col in range(2, 80):
                if (row, col) not in written:
                    self.assertEqual(" ", screen.cell(row, col).ch, (row, col))
        self.assertEqual(" " * 80, screen.row_text(25))
        for row in range(1, 26):
            self.assertEqual({0}, {bg for _, bg in screen.colours(row, 1, 80)}, f"row {row}")

        # The banner spans columns 7 to 72: its first glyph starts in 7, its
        # last ends in 72.
        cells = banner_cells(screen)
        self.assertIn(7, {c for _, c in cells})
        self.assertIn(72, {c for _, c in cells})
        self.assertEqual({fill}, {screen.cell(r, c).ch for r, c in cells})

    def test_lines_and_columns_left_from_a_smaller_window_change_nothing(self):
        # A shell can export the size of the window it was started in; the
        # terminal's own size counts. The animation's phases are matched, so
        # every cell compares, colours and fills too.
        plain = start_at_title(self)
        stale = start_at_title(self, settings={"LINES": "20", "COLUMNS": "40"})
        first = plain.wait_screen(lambda s: animation_colour(s) is not None,
                                  message="no settled animation half")
        phase = animation_colour(first)
        second = stale.wait_screen(lambda s: animation_colour(s) == phase, timeout=10,
                                   message=f"never the phase {phase}")
        self.assertEqual(first.grid, second.grid, second.dump())

    def test_banner_steps_through_the_colours_while_text_stays(self):
        # Sampled faster than the halves follow one another (50 ms each), the
        # settled halves show the colour sequence itself: one colour a half, 15
        # followed by 1, the fill swapped every half. Sixteen halves in a row
        # show every colour, so a wrong colour number breaks the run.
        term = start_at_title(self)
        run = []

        def run_complete():
            screen = term.screen()
            for row, col, length in [(12, 25, 30), (17, 15, 51), (23, 70, 7), (10, 60, 2)]:
                self.assertEqual({NORMAL}, screen.colours(row, col, length), f"row {row}")
            state = animation_colour(screen)
            if state is None or (run and run[-1] == state):
                return False
            self.assertIn(state[0], range(1, 16), screen.dump())
            if run and (state[0] - run[-1][0]) % 15 == 1 and state[1] != run[-1][1]:
                run.append(state)
            else:
                run[:] = [state]
            return len(run) >= 16

        term.wait_until(run_complete, 10, "no run of sixteen halves in colour order")
        self.assertEqual(set(range(1, 16)), {colour for colour, _ in run})

    def test_quit_ends_and_restores_the_terminal(self):
        for key in ("Q", "q"):
            with self.subTest(key=key):
                term = start_at_title(self)
                term.send_keys(key)
                self.assertEqual(0, term.wait_exit())
                self.assertFalse(term.running())
                self.assertEqual([], term.restoration_faults())

    def test_rejected_keys_beep_once_each_and_keep_the_screen(self):
        keys = [["x"], ["Z"], ["5"], ["Space"], ["Enter"], ["Escape"], ["BSpace"], ["Tab"],
                ["F1"], ["Up"], ["{"], ["é"]]
        term = start_at_title(self)
        for count, key in enumerate(keys, 1):
            term.send_keys(*key)
            term.wait_until(lambda: term.bells() >= count, 5, f"no beep for {key}")
        screen = term.screen()
        self.assertTrue(title_shown(screen), screen.dump())
        for row, line in MENU.items():
            self.assertEqual(line, screen.text(row, 15, 51))
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual(len(keys), term.bells())

    def test_sheet_pages_on_the_screen(self):
        lines = [f"Line {n:02d} of the test sheet" for n in range(1, 26)]
        folder = DataDir.made_for(self, {"character": lines}, instructions=False).path
        term = start_at_title(self, ["--data-dir", folder])
        term.send_keys("c")
        screen = term.wait_for_text(OUTPUT_CHOICE, row=12)
        self.assertIn(screen.row_text(12).index(OUTPUT_CHOICE) + 1, (26, 27))
        self.assertEqual([], [r for r in range(1, 26) if r != 12 and screen.row_text(r).strip()])

        term.send_keys("s")
        screen = term.wait_for_text(PAGE_PROMPT, row=24, col=19)
        for row in range(1, 23):
            self.assertEqual(lines[row - 1].ljust(80), screen.row_text(row))
            self.assertEqual({NORMAL}, screen.colours(row, 1, 80))
        self.assertEqual(" " * 80, screen.row_text(23))
        self.assertEqual(" " * 18 + PAGE_PROMPT + " " * 20, screen.row_text(24))

        term.send_keys("C")
        screen = term.wait_for_text(ENTER_PROMPT, row=24, col=29)
        for row in range(1, 4):
            self.assertEqual(lines[21 + row].ljust(80), screen.row_text(row))
        self.assertEqual([], [r for r in range(4, 24) if screen.row_text(r).strip()])
        self.assertEqual({HIGHLIGHT}, screen.colours(24, 29, 24))
        self.assertEqual(" " * 28, screen.text(24, 1, 28))
        self.assertEqual(" " * 28, screen.text(24, 53, 28))

        term.send_keys("Enter")
        term.wait_screen(title_shown, message="no title screen after ENTER")

    def test_a_page_reaches_the_terminal_as_one_frame(self):
        # Long lines, then short ones: the page after C comes as one frame,
        # its first line first, never the cleared screen before it.
        lines = [f"First page line {n:02d} " + "x" * 50 for n in range(1, 23)]
        lines += [f"Second page {n:02d}" for n in range(1, 23)]
        folder = DataDir.made_for(self, {"character": lines}, instructions=False).path
        term = start_at_title(self, ["--data-dir", folder])
        term.send_keys("c")
        term.wait_for_text(OUTPUT_CHOICE, row=12)
        term.send_keys("s")
        term.wait_for_text(lines[21], row=22)
        mark = len(term.raw())
        term.send_keys("c")
        screen = term.wait_for_text(lines[43], row=22)
        self.assertEqual(lines[22].ljust(80), screen.row_text(1))
        sent = term.raw()[mark:]
        first_text = sent.find(lines[22].encode())
        blanks = sent.find(b" " * 30)
        self.assertGreaterEqual(first_text, 0)
        self.assertTrue(blanks < 0 or first_text < blanks, sent[:200])

    def test_sheet_control_codes_show_as_glyphs(self):
        # Escape, BEL and carriage return in a sheet are characters like any
        # other; none may reach the terminal as a control code.
        hostile = "←[2J←[H←]0;pwned•♪tail"
        folder = DataDir.made_for(self, {"rules": f"first line\n{hostile}\nlast line\n"},
                                  instructions=False).path
        term = start_at_title(self, ["--data-dir", folder])
        title = term.info()["pane_title"]
        term.send_keys("R", "S")
        screen = term.wait_for_text(ENTER_PROMPT, row=24, col=29)
        self.assertEqual("first line", screen.row_text(1).rstrip())
        self.assertEqual(hostile, screen.row_text(2).rstrip())
        self.assertEqual("last line", screen.row_text(3).rstrip())
        self.assertEqual(title, term.info()["pane_title"])
        term.send_keys("Enter")
        term.wait_screen(title_shown, message="no title screen after ENTER")
        term.send_keys("Q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual(0, term.bells())
        self.assertNotIn(b"pwned\x07", term.raw())

    def test_missing_sheet_is_reported_on_row_25(self):
        folder = DataDir.made_for(self, instructions=False).path
        printout = os.path.join(folder, "printout")
        for device in ("S", "P"):
            with self.subTest(device=device):
                # From the folder itself: a sheet the data folder lacks is
                # looked for in the current folder too.
                term = start_at_title(self, ["--data-dir", folder, "--printer", printout],
                                      cwd=folder)
                term.send_keys("C", device)
                screen = term.wait_for_text("Dangerous error 53  in 31 .", row=25, col=1)
                self.assertEqual(ENTER_PROMPT, screen.text(24, 29, 24))
                term.send_keys("Enter")
                term.wait_screen(title_shown, message="no title screen after the report")
                self.assertFalse(os.path.exists(printout))


if __name__ == "__main__":
    unittest.main()
