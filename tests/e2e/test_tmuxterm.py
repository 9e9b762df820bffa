"""The terminal helper itself: a screen it waits for is drawn in full, and
its output copy is complete behind that wait."""

import sys
import unittest

from fixtures import require_tools
from tmuxterm import TmuxTerm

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


if __name__ == "__main__":
    unittest.main()
