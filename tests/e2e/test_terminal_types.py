"""Any terminal, any locale: terminal types this machine does not know or
that cannot place the cursor, NO_COLOR, and locales with an 8-bit character
set (checked byte by byte, and in GNU screen set to Latin-1)."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from fixtures import (ENTER_PROMPT, TAGLINE, require_tools, sheet_folder, start_at_title,
                      thornkeeper, title_shown)
from tmuxterm import END_MARKER

SHEET = ["Café, naïve, £5 at 20°", "╔═╗ ┌─┐ ║ │", "░▒▓█ α½ ↑", "The end."]
C1 = re.compile(rb"[\x80-\x9f]")

_folder = None


def setUpModule():
    global _folder
    require_tools()
    _folder = sheet_folder({"TKSUPT2": SHEET}, prefix="tk-types-")


def sheet_end_shown(screen):
    return screen.find(ENTER_PROMPT) is not None


class Case(unittest.TestCase):
    def start(self, env, program=None, args=None):
        """The program (or `program`) in a terminal with these settings, not
        waited for: some terminal types show no title screen."""
        return start_at_title(self, ["--data-dir", _folder] if args is None else args,
                              settings=env, shown=None, program=program)

    def assertRunsAndRestores(self, term):
        term.wait_screen(title_shown, message="no title screen")
        info = term.info()
        self.assertEqual(("1", "0"), (info["alternate_on"], info["cursor_flag"]))
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual([], term.restoration_faults())
        self.assertIsNone(term.screen().find("thornkeeper"))


class TerminalTypeTest(Case):
    def test_unknown_or_missing_type_runs_with_the_systems_ansi_description(self):
        for term_type in ("no-such-terminal-type", None, ""):
            with self.subTest(TERM=term_type):
                term = self.start({"TERM": term_type})
                screen = term.wait_screen(title_shown, message="no title screen")
                # Eight colours, the bright ones in bold.
                colours = {screen.cell(r, c).fg for r in range(1, 25) for c in range(1, 81)}
                self.assertLessEqual(colours, set(range(8)) | {None}, screen.dump())
                self.assertIn(7, colours)
                # The frame's edges are written out in full: tmux knows no
                # repeat, which ansi claims.
                self.assertEqual("╚" + "═" * 78 + "╝", screen.row_text(24))
                # ansi's own reset, and its lack of an alternate screen.
                self.assertIn(b"\x1b[0;10m", term.raw())
                self.assertEqual("0", term.info()["alternate_on"])
                term.send_keys("q")
                self.assertEqual(0, term.wait_exit())
                self.assertEqual([], term.restoration_faults())

    def test_an_unknown_type_in_an_eight_bit_locale_takes_vt100(self):
        term = self.start({"TERM": "no-such-terminal-type", "LANG": "en_US.ISO-8859-1"})
        # vt100's line-drawing set, which every emulator knows; no colours.
        term.wait_until(lambda: b"\x0elqq" in term.raw(), 5, "no box in line drawing")
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertIsNone(re.search(rb"\x1b\[[34][0-7]m", term.raw()))
        self.assertEqual([], term.restoration_faults())

    def test_a_type_that_cannot_place_the_cursor_is_refused_before_anything_is_drawn(self):
        terminfo = tempfile.mkdtemp(prefix="tk-terminfo-")
        self.addCleanup(shutil.rmtree, terminfo, True)
        source = os.path.join(terminfo, "noclear.src")
        with open(source, "w") as f:
            f.write("tk-noclear|cursor addressing but no clearing,\n"
                    "\tcols#80, lines#24, bel=^G, cr=\\r, cup=\\E[%i%p1%d;%p2%dH,\n")
        subprocess.run(["tic", "-o", terminfo, source], check=True, capture_output=True)
        for term_type, env in (("dumb", {}), ("tk-noclear", {"TERMINFO": terminfo})):
            with self.subTest(TERM=term_type):
                term = self.start({"TERM": term_type, **env})
                self.assertEqual(2, term.wait_exit())
                self.assertEqual([], term.restoration_faults())
                raw = term.raw()
                said = raw[:raw.index(END_MARKER.encode())]
                self.assertNotIn(b"\x1b", said)
                text = said.decode().replace("\r\n", " ")
                self.assertRegex(text, rf"^thornkeeper: the terminal type '{term_type}' cannot "
                                       "place the cursor or clear the screen: set TERM")
                self.assertIn("--print", text)


class NoColourTest(Case):
    def test_no_color_draws_as_on_a_terminal_without_colours(self):
        term = self.start({"NO_COLOR": "1"})
        cells = []

        def bright_banner_seen():
            screen = term.screen()
            cells[:] = [screen.cell(r, c) for r in range(1, 26) for c in range(1, 81)]
            return any("bold" in c.attrs for c in cells)

        term.wait_until(bright_banner_seen, 10, "no bright banner half in bold")
        self.assertEqual({None}, {c.fg for c in cells} | {c.bg for c in cells})
        term.send_keys("C", "S")
        screen = term.wait_screen(sheet_end_shown, message="no end of the sheet")
        row, col = screen.find(ENTER_PROMPT)
        self.assertEqual({"reverse"}, screen.attrs(row, col, len(ENTER_PROMPT)))
        self.assertEqual({(None, None)}, screen.colours(row, col, len(ENTER_PROMPT)))
        term.send_keys("Enter")
        self.assertRunsAndRestores(term)

    def test_an_empty_no_color_is_no_setting(self):
        term = self.start({"NO_COLOR": ""})
        term.send_keys("C", "S")
        screen = term.wait_screen(sheet_end_shown, message="no end of the sheet")
        row, col = screen.find(ENTER_PROMPT)
        self.assertEqual({(0, 7)}, screen.colours(row, col, len(ENTER_PROMPT)))


class LocaleTest(Case):
    def test_locales_that_say_nothing_keep_utf8(self):
        for env in ({"LANG": "C"}, {"LANG": None}, {"LANG": "C.UTF-8", "LC_ALL": "POSIX"}):
            with self.subTest(env=env):
                term = self.start(env)
                self.assertEqual("╔", term.wait_screen(title_shown, message="no title").cell(1, 1).ch)
                term.send_keys("q")
                self.assertEqual(0, term.wait_exit())

    def test_eight_bit_locales_never_get_a_c1_byte(self):
        cases = [("en_US.ISO-8859-1", "Caf\xe9".encode("latin-1")),
                 ("de_DE.ISO-8859-15@euro", "Caf\xe9".encode("latin-1")),
                 ("ru_RU.KOI8-R", b"Caf")]
        for locale, cafe in cases:
            with self.subTest(LANG=locale):
                term = self.start({"LANG": locale})
                term.wait_until(lambda: b"\x0elqq" in term.raw(), 5, "no box in line drawing")
                term.send_keys("C", "S")
                term.wait_until(lambda: b"The end." in term.raw(), 5, "no sheet")
                term.send_keys("Enter")
                term.wait_until(lambda: term.raw().count(b"\x0elqq") >= 2, 5, "no title screen")
                term.send_keys("q")
                self.assertEqual(0, term.wait_exit())
                raw = term.raw()
                self.assertIsNone(C1.search(raw), raw[:200])
                self.assertIn(cafe, raw)
                self.assertEqual([], term.restoration_faults())


@unittest.skipIf(shutil.which("screen") is None, "GNU screen is not installed")
class Latin1TerminalTest(Case):
    """GNU screen inside tmux, its window set to Latin-1: what a Latin-1
    terminal shows, in tmux's copy of it."""

    def run_in_screen(self):
        folder = tempfile.mkdtemp(prefix="tk-screen-")
        self.addCleanup(shutil.rmtree, folder, True)
        rc = os.path.join(folder, "screenrc")
        # Without autodetach off, screen's server would outlive the terminal
        # and keep the window's processes running; its socket goes in the
        # test's own folder.
        with open(rc, "w") as f:
            f.write("startup_message off\nautodetach off\ndefencoding iso8859-1\nterm screen\n"
                    "altscreen on\n")
        sockets = os.path.join(folder, "sockets")
        os.mkdir(sockets, 0o700)
        inner = os.path.join(folder, "inner.sh")
        with open(inner, "w") as f:
            # The text after the run shows whether the terminal still works.
            f.write("#!/bin/sh\nd=$1; shift\nstty -g > \"$d/before\"\n\"$@\"\n"
                    "echo $? > \"$d/status\"\nstty -g > \"$d/after\"\n"
                    "printf 'AFTER THE RUN: caf\\351\\n'\nexec sleep 3600\n")
        os.chmod(inner, 0o755)
        term = self.start({"LANG": "C.UTF-8", "SCREENDIR": sockets},
                          program=shutil.which("screen"),
                          args=["-U", "-c", rc, inner, folder, "env", "LANG=en_US.ISO-8859-1",
                                thornkeeper(), "--data-dir", _folder])
        return term, folder

    def test_a_latin1_terminal_shows_the_screens_and_works_after(self):
        term, folder = self.run_in_screen()
        screen = term.wait_screen(
            lambda s: s.text(12, 25, len(TAGLINE)) == TAGLINE and s.cell(24, 80).ch == "┘",
            message="no title screen in line drawing")
        self.assertEqual("┌" + "─" * 78 + "┐", screen.row_text(1))
        self.assertEqual(["│"] * 22, [screen.cell(r, 1).ch for r in range(2, 24)])
        self.assertEqual("ver C.2", screen.text(23, 70, 7))
        term.send_keys("C", "S")
        screen = term.wait_screen(sheet_end_shown, message="no end of the sheet")
        self.assertEqual(SHEET[0], screen.row_text(1).rstrip())
        self.assertEqual("┌─┐ ┌─┐ │ │", screen.row_text(2).rstrip())
        # Shades from the line-drawing set, the block as a reversed blank,
        # letters Latin-1 lacks as ASCII stand-ins.
        self.assertEqual("▒▒▒  a½ ^", screen.row_text(3).rstrip())
        self.assertIn("reverse", screen.cell(3, 4).attrs)
        self.assertEqual(SHEET[3], screen.row_text(4).rstrip())
        term.send_keys("Enter")
        term.wait_screen(lambda s: s.text(12, 25, len(TAGLINE)) == TAGLINE, message="no title")
        term.send_keys("q")
        term.wait_for_text("AFTER THE RUN: café")
        with open(os.path.join(folder, "status")) as f:
            self.assertEqual("0", f.read().strip())
        with open(os.path.join(folder, "before")) as f, open(os.path.join(folder, "after")) as g:
            self.assertEqual(f.read(), g.read())


if __name__ == "__main__":
    unittest.main()
