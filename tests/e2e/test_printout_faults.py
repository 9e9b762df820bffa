"""The terminal and a printout together: a printer that stalls, a window
resized while printing, and the terminal hung up in the middle of a printout."""

import os
import shlex
import signal
import tempfile
import time
import unittest

from fixtures import (STOP_HINT, TOO_SMALL, TROUBLE, require_tools, sheet_folder, sheet_printout,
                      start_at_title, wait_for_title)

LINES = [f"Printout line {n:05d} " + "x" * 50 for n in range(1, 20001)]

_folder = None


def setUpModule():
    global _folder
    require_tools()
    _folder = sheet_folder({"TKSUPT1": LINES}, prefix="tk-printout-")


def expected_printout():
    return sheet_printout(LINES)


class PrintoutFaultsTest(unittest.TestCase):
    def start_printout(self, command, running=True):
        """The program printing the sheet into `command`; gives the terminal."""
        self.out = os.path.join(tempfile.mkdtemp(dir=_folder), "printed")
        term = start_at_title(self, ["--data-dir", _folder, "--printer",
                                     "|" + command.replace("OUT", shlex.quote(self.out))])
        term.send_keys("r", "p")
        if running:
            term.wait_for_text(STOP_HINT, row=24)
        return term

    def printed(self):
        with open(self.out, "rb") as f:
            return f.read()

    def test_hang_up_while_the_printer_stalls_ends_at_once_and_keeps_what_was_sent(self):
        # The command takes nothing for a while, so the program is stuck
        # handing over the printout when the terminal goes away.
        term = self.start_printout("sleep 2; cat > OUT")
        time.sleep(0.3)
        started = time.monotonic()
        term.signal(signal.SIGHUP)
        term.wait_until(lambda: not term.running(), 5, "the program did not end")
        self.assertLess(time.monotonic() - started, 1.0)
        # The command goes on by itself with what it had been given.
        term.wait_until(lambda: os.path.exists(self.out) and os.path.getsize(self.out) > 0, 10,
                        "nothing printed")
        time.sleep(0.3)
        data = self.printed()
        self.assertTrue(expected_printout().startswith(data))

    def test_terminate_while_the_printer_stalls_restores_the_terminal(self):
        term = self.start_printout("sleep 2; cat > /dev/null")
        time.sleep(0.3)
        started = time.monotonic()
        term.signal(signal.SIGTERM)
        self.assertEqual(128 + signal.SIGTERM, term.wait_exit(timeout=5))
        self.assertLess(time.monotonic() - started, 1.5)
        self.assertEqual([], term.restoration_faults())

    def test_resize_during_a_printout_then_stop(self):
        # A printer that takes about 400 KB a second: the printout lasts.
        slow = ("while :; do n=$(dd bs=4096 count=1 2>/dev/null | tee -a OUT | wc -c); "
                "[ \"$n\" -eq 0 ] && break; sleep 0.01; done")
        term = self.start_printout(slow)
        term.resize(60, 20)
        term.wait_for_text(TOO_SMALL, row=1)
        term.resize(80, 25)
        screen = term.wait_for_text(STOP_HINT, row=24)
        self.assertIn("PAGE", screen.row_text(22))
        term.send_keys("s")
        wait_for_title(term, 10)
        # Stopped: the page is ejected, and everything sent reaches the
        # printer, which reads on by itself after the title screen is back.
        term.wait_until(lambda: self.printed().endswith(b"\f\r\n"), 5, "no eject arrived")
        data = self.printed()
        self.assertTrue(expected_printout().startswith(data[:-3]))
        self.assertLess(len(data), len(expected_printout()))

    def test_a_printer_command_that_exits_at_once_is_printer_trouble(self):
        term = self.start_printout("exit 0", running=False)
        term.wait_for_text(TROUBLE, row=1)
        term.send_keys("x")
        wait_for_title(term)
        self.assertTrue(term.running())
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())


if __name__ == "__main__":
    unittest.main()
