"""The progress line of a batch printout: with a terminal on standard error
it shows, once the printout has run for a moment, the part and its page of
its pages, updated in place, and is cleared at the end; with standard error
to a file, nothing of it. The printout's bytes are the same either way."""

import os
import re
import subprocess
import tempfile
import time
import unittest

from badprinters import SlowProxy
from cupsenv import PrintServerTest
from fixtures import DataDir, big_sheet_text, print_env, run_program, thornkeeper
from tmuxterm import PtyTerm

CLEAR = "\r\x1b[K"


class BatchProgressTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        # Seven pages of 55 lines, to a command that reads only after a while,
        # so the printout runs past the moment the line waits for.
        lines = "".join(f"Line {n}\n" for n in range(1, 55 * 7))
        cls.data = DataDir.made_for(cls, {"universe": lines, "rules": big_sheet_text(1)},
                                    instructions=False)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tk-progress-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.dir]))

    def printout(self, name):
        return os.path.join(self.dir, name)

    def run_on_terminal(self, what, out, columns=None):
        # A new pseudo-terminal tells a size of 0 by 0 unless given one.
        size = (0, 0) if columns is None else (25, columns)
        command = f"|sleep 1.2; cat > {out}"
        with PtyTerm([thornkeeper(), "--data-dir", self.data.path, "--printer", command,
                      "--print", what], rows=size[0], cols=size[1], environ=print_env(),
                     streams=(2,), own=False) as term:
            shown = term.read_to_end(60)
            self.assertEqual(term.process.wait(), 0, shown)
        return shown

    def run_to_file(self, what, out):
        result = run_program("--data-dir", self.data.path, "--printer", f"|sleep 1.2; cat > {out}",
                             "--print", what, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stderr

    def test_shown_in_place_then_cleared(self):
        shown = self.run_on_terminal("universe", self.printout("tty.txt"))
        self.assertRegex(shown, r"^\rPrinting universe: page [1-7] of 7\x1b\[K")
        # A printer still taking what was sent says so on the line, after
        # the page, once the wait has lasted a moment.
        self.assertRegex(shown, r"\rPrinting universe: page [1-7] of 7, waiting for [^\r]+\x1b\[K")
        self.assertTrue(shown.endswith(CLEAR), repr(shown[-80:]))
        self.assertNotIn("\n", shown)
        self.assertEqual(self.run_to_file("universe", self.printout("file.txt")), "")
        with open(self.printout("tty.txt"), "rb") as a, open(self.printout("file.txt"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_a_line_wider_than_the_terminal_is_cut_so_that_it_never_wraps(self):
        # A wrapped line leaves its first row behind when cleared in place.
        shown = self.run_on_terminal("universe", self.printout("narrow.txt"), columns=40)
        lines = [piece.removesuffix("\x1b[K") for piece in shown.split("\r") if piece]
        self.assertTrue(lines, repr(shown))
        waiting = [line for line in lines if line.startswith("Printing universe: page ")
                   and ", wait" in line]
        self.assertTrue(waiting, repr(shown))
        # Room, too, for the echo of a Ctrl-C (^C) after it.
        for line in lines:
            self.assertLessEqual(len(line), 37, repr(line))

    def test_pages_of_thousands_are_grouped(self):
        # 1 MiB of 76-column lines: about 250 pages; the count is grouped
        # from 1,000 on, which a larger sheet reaches.
        shown = self.run_on_terminal("rules", self.printout("rules.txt"))
        pages = 1024 * 1024 // 76 // 55 + 1
        self.assertRegex(shown, rf"\rPrinting rules: page \d+ of {pages}\x1b\[K")

    def test_no_line_over_a_printout_on_the_terminal_itself(self):
        # --printer - on the terminal that standard error is, too: the line
        # would stand among the printout's lines. The terminal takes nothing
        # for a while, so the printout runs past the moment the line waits for.
        with PtyTerm([thornkeeper(), "--data-dir", self.data.path, "--printer", "-",
                      "--print", "rules"], rows=0, cols=0, environ=print_env(), streams=(1, 2),
                     own=False) as term:
            time.sleep(1.2)
            shown = term.read_to_end(60)
            self.assertEqual(term.process.wait(), 0, shown[-200:])
        self.assertGreater(len(shown), 1024 * 1024)
        self.assertEqual(shown.count("Printing rules"), 0, "a progress line in the printout")


class ProgressBeforeTheJobLineTest(PrintServerTest):

    def test_the_line_is_cleared_before_the_job_is_told(self):
        # Seven pages at 2 KiB a second: a few seconds of progress line.
        lines = "".join(f"Line {n} of the slow printout\n" for n in range(1, 55 * 7))
        data = DataDir.made_for(self, {"universe": lines}, instructions=False)
        proxy = SlowProxy(self.cups, bytes_per_second=2048)
        self.addCleanup(proxy.close)
        with PtyTerm([thornkeeper(), "--data-dir", data.path, "--printer", proxy.uri,
                      "--print", "universe"], rows=0, cols=0, environ=self.env(), streams=(2,),
                     own=False) as term:
            shown = term.read_to_end(120)
            self.assertEqual(term.process.wait(), 0, shown)
        self.assertIn("\rPrinting universe: page ", shown)
        told = f"thornkeeper: job \\d+ sent to {re.escape(proxy.uri)}: 7 pages\r\n"
        self.assertRegex(shown, rf"{re.escape(CLEAR)}{told}\Z")


if __name__ == "__main__":
    unittest.main()
