"""What the terminal does to the program: signals, hang-up, a window too
small, no terminal at all, and a flood of keys typed ahead."""

import signal
import subprocess
import time
import unittest

from fixtures import (TOO_SMALL, page_shown, require_tools, run_program, sheet_folder,
                      start_at_title, thornkeeper, title_shown)
from tmuxterm import PtyLine, PtyTerm

LINES = [f"Sheet line {n:02d}" for n in range(1, 31)]
# Time from a signal to the end of the process; the program answers at once,
# the margin is for a busy machine.
END_WITHIN_S = 1.0

_folder = None


def setUpModule():
    global _folder
    require_tools()
    _folder = sheet_folder({"TKSUPT2": LINES}, prefix="tk-faults-")


def notice_lines(screen):
    return [screen.row_text(r).rstrip() for r in range(1, screen.rows + 1)
            if screen.row_text(r).strip()]


def notice_text(screen):
    """The rows of the too-small notice, joined as one sentence."""
    return " ".join(notice_lines(screen))


class TerminalFaultsTest(unittest.TestCase):
    def start(self, where="title"):
        """The program on its title screen, or showing the first sheet page."""
        term = start_at_title(self, ["--data-dir", _folder])
        if where == "page":
            term.send_keys("C", "S")
            term.wait_screen(page_shown(LINES), message="no sheet page")
        return term

    def assertEndsSoon(self, term, since):
        term.wait_until(lambda: not term.running(), 5, "the program did not end")
        self.assertLess(time.monotonic() - since, END_WITHIN_S)

    def test_signals_end_the_program_and_restore_the_terminal(self):
        cases = [("SIGINT by Ctrl-C", signal.SIGINT, lambda t: t.send_keys("C-c")),
                 ("SIGTERM", signal.SIGTERM, lambda t: t.signal(signal.SIGTERM)),
                 ("SIGHUP", signal.SIGHUP, lambda t: t.signal(signal.SIGHUP))]
        for where in ("title", "page"):
            for name, sig, send in cases:
                with self.subTest(signal=name, where=where):
                    term = self.start(where)
                    since = time.monotonic()
                    send(term)
                    self.assertEndsSoon(term, since)
                    self.assertEqual(128 + sig, term.wait_exit())
                    if sig != signal.SIGHUP:
                        self.assertEqual([], term.restoration_faults())

    def test_closed_terminal_ends_the_program(self):
        for where in ("title", "page"):
            with self.subTest(where=where):
                term = self.start(where)
                since = time.monotonic()
                term.hang_up()
                self.assertEndsSoon(term, since)

    def test_small_window_shows_the_whole_notice_until_resized(self):
        cases = [("title", 79, 25), ("title", 80, 24), ("title", 20, 10), ("page", 20, 3),
                 ("page", 33, 24), ("page", 55, 5), ("page", 79, 24)]
        for where, width, height in cases:
            with self.subTest(where=where, size=f"{width}x{height}"):
                term = self.start(where)
                before = term.screen()
                term.resize(width, height)
                screen = term.wait_screen(lambda s: notice_text(s) == TOO_SMALL,
                                          message="the whole notice is not shown")
                self.assertTrue(all(len(line) <= width for line in notice_lines(screen)))
                # Keys at the notice are not acted on unseen: one beep each.
                bells = term.bells()
                term.type_text("cspq")
                term.wait_until(lambda: term.bells() == bells + 4, 3, "not a beep for each key")
                self.assertTrue(term.running())
                self.assertEqual(TOO_SMALL, notice_text(term.screen()))
                term.resize(80, 25)
                shown = title_shown if where == "title" else page_shown(LINES)
                after = term.wait_screen(shown, message="not drawn again after resize")
                # Exactly as it was; on the title screen the banner and the
                # frame go on changing colour meanwhile.
                if where == "title":
                    self.assertEqual([before.row_text(r) for r in range(10, 26)],
                                     [after.row_text(r) for r in range(10, 26)], after.dump())
                else:
                    self.assertEqual(before.grid, after.grid, after.dump())

    def test_ctrl_c_at_the_too_small_notice_ends_the_program(self):
        term = self.start("page")
        term.resize(40, 12)
        term.wait_screen(lambda s: notice_text(s) == TOO_SMALL, message="no notice")
        term.send_keys("C-c")
        self.assertEqual(128 + signal.SIGINT, term.wait_exit())
        term.resize(80, 25)
        self.assertEqual([], term.restoration_faults())

    def test_needs_a_terminal(self):
        line = PtyLine(raw=False)
        self.addCleanup(line.close)
        cases = [("no terminal at all", subprocess.DEVNULL),
                 ("output not a terminal", line.slave)]
        for name, stdin in cases:
            with self.subTest(name):
                result = run_program(stdin=stdin, timeout=10)
                self.assertEqual(2, result.returncode)
                self.assertEqual(b"", result.stdout)
                self.assertEqual(b"thornkeeper: the screens need a terminal as standard input "
                                 b"and output: run the program in one, or print with --print\n",
                                 result.stderr)

    def test_lines_and_columns_count_where_the_terminal_cannot_tell_its_size(self):
        # A new pseudo-terminal tells a size of 0 by 0: the variables give it.
        cases = [("LINES and COLUMNS", {"LINES": "25", "COLUMNS": "80"}, b"ver C.2"),
                 ("neither", {}, b"Please make the terminal")]
        for name, sizes, shown in cases:
            with self.subTest(name):
                with PtyTerm([thornkeeper(), "--data-dir", _folder], rows=0, cols=0,
                             env={"LINES": None, "COLUMNS": None, **sizes}) as term:
                    term.wait_for(shown, timeout=10)
                    term.process.terminate()
                    self.assertEqual(-signal.SIGTERM, term.process.wait(timeout=10))

    def test_keys_typed_ahead_are_all_taken_in_order(self):
        term = self.start()
        # One beep for each rejected key, then the quit key typed last.
        term.type_text("x" * 2000 + "q")
        self.assertEqual(0, term.wait_exit(timeout=40))
        self.assertEqual(2000, term.bells())
        self.assertEqual([], term.restoration_faults())


if __name__ == "__main__":
    unittest.main()
