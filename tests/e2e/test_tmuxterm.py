"""The terminal helpers themselves: a screen TmuxTerm waits for is drawn in
full, and its output copy is complete behind that wait; the reader of the
screen keeps the colours in PC order from line to line; PtyTerm's program
has the terminal as its own and the settings it was given; a whole
environment gives the terminal only what it changes."""

import os
import signal
import subprocess
import sys
import unittest
from unittest import mock

from fixtures import require_tools, terminal_settings
from tmuxterm import BLANK, PtyLine, PtyTerm, TmuxTerm, parse_capture

# One frame in one write, long enough that tmux takes it in many pieces: the
# first row, a long run of colour changes that draw nothing, the last row.
FIRST = b"\x1b[H\x1b[2JFIRST ROW"
FILLER = b"\x1b[31m\x1b[39m"
REPEAT = 100000
LAST = b"\x1b[25;1HLAST ROW"
STAND_IN = f"""
import os, sys
os.write(1, {FIRST!r} + {FILLER!r} * {REPEAT} + {LAST!r})
sys.stdin.readline()
"""


def setUpModule():
    require_tools()


class TmuxTermTest(unittest.TestCase):
    def test_a_screen_waited_for_shows_the_whole_frame_and_the_copy_has_it(self):
        term = TmuxTerm(program=sys.executable, args=["-c", STAND_IN])
        self.addCleanup(term.close)
        term.start()
        screen = term.wait_for_text("FIRST ROW", row=1)
        self.assertEqual("LAST ROW", screen.text(25, 1, 8), screen.dump())
        self.assertEqual(FIRST + FILLER * REPEAT + LAST, term.raw())
        term.send_keys("Enter")
        self.assertEqual(0, term.wait_exit())



class ReaderTest(unittest.TestCase):
    def test_colours_in_pc_order_carry_from_line_to_line(self):
        # ANSI red (1) is PC 4 and ANSI blue (4) is PC 1; 90-97 are the
        # bright ones; tmux's capture does not repeat the pen on a new line.
        screen = parse_capture("\x1b[31;44mab\nc\x1b[0;1;97md", rows=3, cols=3)
        self.assertEqual(("a", 4, 1, frozenset()), screen.cell(1, 1))
        self.assertEqual(("c", 4, 1, frozenset()), screen.cell(2, 1))
        self.assertEqual(("d", 15, None, frozenset({"bold"})), screen.cell(2, 2))
        self.assertEqual(BLANK, screen.cell(2, 3))
        self.assertEqual("   ", screen.row_text(3))


# Tells its terminal's size, the settings it got and whether the terminal is
# its own (/dev/tty opens only then); ends with 3 once it reads "go".
PTY_STAND_IN = """
import os, sys
size = os.get_terminal_size(0)
os.close(os.open("/dev/tty", os.O_RDWR))
print(f"{size.columns}x{size.lines} {os.environ.get('TK_SET')} {'TK_GONE' in os.environ} ready",
      flush=True)
sys.exit(3 if sys.stdin.readline() == "go\\n" else 1)
"""


class PtyTermTest(unittest.TestCase):
    def test_the_program_has_the_terminal_its_size_and_its_settings(self):
        for rows, cols in ((25, 80), (0, 0)):
            with self.subTest(rows=rows, cols=cols), \
                    mock.patch.dict(os.environ, {"TK_GONE": "1"}), \
                    PtyTerm([sys.executable, "-c", PTY_STAND_IN], rows=rows, cols=cols,
                            env={"TK_SET": "yes", "TK_GONE": None}) as term:
                term.wait_for(b"ready", timeout=10)
                self.assertIn(f"{cols}x{rows} yes False ready".encode(), term.output)
                term.send(b"go\n")
                term.wait_closed()
                self.assertEqual(3, term.end())


    def test_a_batch_job_with_only_its_chosen_streams_on_the_terminal(self):
        # Standard error alone on the terminal, which is not its own: no /dev/tty.
        script = ("import os, sys\n"
                  "print([os.isatty(n) for n in (0, 1, 2)], os.environ.get('TERM'), file=sys.stderr)\n"
                  "try:\n    os.open('/dev/tty', os.O_RDWR)\n"
                  "except OSError:\n    sys.exit(4)\n")
        with PtyTerm([sys.executable, "-c", script], environ=dict(os.environ, TERM="whole"),
                     streams=(2,), own=False) as term:
            self.assertEqual("[False, False, True] whole\r\n", term.read_to_end(10))
            self.assertEqual(4, term.process.wait())

    def test_a_program_that_does_not_end_fails_the_read_and_is_killed(self):
        with PtyTerm([sys.executable, "-c", "import time; print('on', flush=True); "
                      "time.sleep(60)"]) as term:
            with self.assertRaisesRegex(AssertionError, "did not end in 0.5 s.*on"):
                term.read_to_end(0.5)
            self.assertIsNotNone(term.process.poll())

    def test_the_whole_wait_status_and_a_kill_at_its_bound(self):
        cases = [("ends", "import sys; sys.exit(5)", 5 << 8),
                 ("never ends", "import time; time.sleep(60)", signal.SIGKILL)]
        for name, script, status in cases:
            with self.subTest(name), PtyTerm([sys.executable, "-c", script]) as term:
                self.assertEqual(status, term.wait_status(1) & ~0x80)


    def test_the_first_of_several_texts_in_their_order_after_a_place(self):
        with PtyTerm([sys.executable, "-c", "print('one two three', flush=True)"]) as term:
            term.wait_for(b"three", timeout=10)
            self.assertEqual(b"two", term.wait_for_any([b"two", b"one"], timeout=1))
            self.assertEqual(b"three", term.wait_for_any([b"two", b"three"], since=5, timeout=1))
            with self.assertRaisesRegex(AssertionError, "no \\[b'four', b'five'\\]"):
                term.wait_for_any([b"four", b"five"], timeout=0.2)


class PtyLineTest(unittest.TestCase):
    def test_every_byte_written_to_the_line_comes_out_as_it_is(self):
        with PtyLine() as line:
            self.assertFalse(line.read(0.05))
            far_end = os.open(line.name, os.O_WRONLY | os.O_CLOEXEC)
            writer = subprocess.Popen(
                [sys.executable, "-c", "import sys; sys.stdout.buffer.write(b'a\\nb\\r\\t')"],
                stdout=far_end)
            os.close(far_end)
            self.assertEqual(b"a\nb\r\t", line.read_while_running(writer, 10))
            self.assertTrue(os.isatty(line.slave))


class TerminalSettingsTest(unittest.TestCase):
    def test_a_whole_environment_gives_only_what_it_changes_but_the_terminals_own(self):
        with mock.patch.dict(os.environ, {"TK_KEPT": "1", "TK_SAME": "1", "TK_DROPPED": "1",
                                          "TERM": "xterm", "LANG": "C"}):
            env = dict(os.environ, TK_KEPT="2", TERM="dumb", LANG="POSIX")
            del env["TK_DROPPED"]
            self.assertEqual({"TK_KEPT": "2", "TK_DROPPED": None}, terminal_settings(env))
            self.assertEqual({}, terminal_settings(None))


if __name__ == "__main__":
    unittest.main()
