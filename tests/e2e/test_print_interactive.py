"""Printing from the title screen, in a real terminal, to a private print
server: the job arrives byte for byte, and a missing queue or a server that
is down leads to the printer-trouble screen and a restart."""

import os
import tempfile
import unittest

from cupsenv import PrintServerTest, private_server
from fixtures import (CRLF, SMALL_LINES, TITLES, TROUBLE, DataDir, require_tools, sheet_printout,
                      start_at_title, thornkeeper, wait_for_title)

INSTRUCTIONS_PROMPT = "Press P to print instructions (Q to quit)."


class InteractivePrintingTest(PrintServerTest):
    @classmethod
    def setUpClass(cls):
        require_tools()
        super().setUpClass()
        cls.data = DataDir.made_for(cls, {"rules": SMALL_LINES})

    def run_program(self, printer, env=None):
        return start_at_title(self, ["--data-dir", self.data.path, "--printer", printer],
                              env or self.cups.env())

    def test_sheet_printed_from_the_menu_arrives_as_sent(self):
        before = set(self.cups.job_ids("raw"))
        term = self.run_program("raw")
        term.send_keys("r", "p")
        jobs = self.cups.wait_for_new_jobs("raw", before)
        self.assertEqual(len(jobs), 1)
        data = self.cups.wait_for_job_output("raw", jobs[0])
        self.assertEqual(data, sheet_printout(SMALL_LINES)[:-len(CRLF)])
        self.assertEqual(self.cups.job_title("raw", jobs[0]), TITLES["rules"])
        # The printout ends in a restart: the title screen again, where Q
        # is taken (the printing screen takes only S). The printing screen
        # went out before the job began.
        wait_for_title(term, 10)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())

    def test_missing_queue_and_server_down_show_the_trouble_screen(self):
        for case, printer, env in [
            ("missing queue", "nosuchqueue", None),
            ("server down", "raw", self.cups.env(CUPS_SERVER="127.0.0.1:1")),
        ]:
            with self.subTest(case):
                term = self.run_program(printer, env)
                term.send_keys("r", "p")
                term.wait_for_text(TROUBLE, row=1, timeout=10)
                term.send_keys("Enter")
                wait_for_title(term)
                term.send_keys("q")
                self.assertEqual(0, term.wait_exit())

    def test_the_cause_is_told_on_standard_error_at_the_end(self):
        # The trouble screen keeps its fixed words; the program's standard
        # error, here a file, gets the cause once the terminal is given back.
        cases = [
            ("no printer set up", [], "the print service has no default destination; "
                                      "error 25 at location 51."),
            ("missing queue", ["--printer", "nosuchqueue"],
             'the print service has no queue "nosuchqueue"'),
        ]
        for case, printer_args, cause in cases:
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                stderr = os.path.join(folder, "stderr")
                term = start_at_title(self, ["-c", 'exec "$0" "$@" 2>"$TK_STDERR"', thornkeeper(),
                                             "--data-dir", self.data.path, *printer_args],
                                      self.cups.env(TK_STDERR=stderr), program="/bin/sh")
                term.send_keys("p")
                term.wait_for_text(INSTRUCTIONS_PROMPT)
                term.send_keys("p")
                screen = term.wait_for_text(TROUBLE, row=1, timeout=10)
                # The cause in short below the fixed words; in full at the end.
                self.assertEqual(screen.find("print service")[0], 7)
                term.send_keys("Enter")
                wait_for_title(term)
                with open(stderr) as f:
                    self.assertEqual(f.read(), "")
                term.send_keys("q")
                self.assertEqual(0, term.wait_exit())
                with open(stderr) as f:
                    told = f.read()
                self.assertTrue(told.startswith("thornkeeper: a printout failed: " + cause), told)
                self.assertEqual(1, told.count("\n"), told)

    def test_with_the_print_server_stopped_each_failure_is_told(self):
        # The trouble screen shows the cause on a row of its own; after Q,
        # standard error tells the printout that failed and the sheet that
        # could not be shown, in order, each with its cause.
        stopped = private_server(self)
        env = stopped.env()
        stopped.stop()
        server = env["CUPS_SERVER"]
        with tempfile.TemporaryDirectory() as folder:
            stderr = os.path.join(folder, "stderr")
            term = start_at_title(self, ["-c", 'exec "$0" "$@" 2>"$TK_STDERR"', thornkeeper(),
                                         "--data-dir", self.data.path, "--printer", "raw"],
                                  dict(env, TK_STDERR=stderr), program="/bin/sh", cwd=folder)
            term.send_keys("r", "p")
            screen = term.wait_for_text(TROUBLE, row=1, timeout=10)
            cause = f"The print service at {server} is not running (error 25)."
            screen = term.wait_for_text(cause, row=7, col=1)
            self.assertEqual(screen.row_text(5).rstrip(), "Press ENTER to continue.")
            self.assertEqual(screen.row_text(6).strip(), "")
            self.assertEqual(screen.colours(7, 1, len(cause)), {(7, 0)})
            term.send_keys("Enter")
            wait_for_title(term)
            term.send_keys("c", "s")  # no character sheet anywhere
            term.wait_for_text("Dangerous error 53  in 31 .", row=25)
            term.send_keys("Enter")
            wait_for_title(term)
            term.send_keys("q")
            self.assertEqual(0, term.wait_exit())
            with open(stderr) as f:
                told = f.read().splitlines()
        self.assertEqual(len(told), 2, told)
        self.assertTrue(told[0].startswith(f"thornkeeper: a printout failed: the print service at "
                                           f"{server} is not running"), told)
        self.assertTrue(told[0].endswith("; error 25 at location 51."), told)
        self.assertTrue(told[1].startswith("thornkeeper: an error was reported: TKSUPT2 is in "
                                           "none of the folders looked in: --data-dir "), told)
        self.assertTrue(told[1].endswith("; error 53 at location 31."), told)

    def test_the_printouts_that_complete_are_listed_at_the_end_unless_silent(self):
        # A fast queue's page screen is gone in a moment: once the terminal
        # is given back, each printout of the session is told with its job,
        # and -s keeps standard error empty.
        for silent in (False, True):
            with self.subTest(silent=silent), tempfile.TemporaryDirectory() as folder:
                stderr = os.path.join(folder, "stderr")
                term = start_at_title(self, ["-c", 'exec "$0" "$@" 2>"$TK_STDERR"', thornkeeper(),
                                             "--data-dir", self.data.path, "--printer", "raw",
                                             *(["-s"] if silent else [])],
                                      self.cups.env(TK_STDERR=stderr), program="/bin/sh")
                jobs = []
                for key in ("r", "p"):
                    before = set(self.cups.job_ids("raw"))
                    term.send_keys(key)
                    if key == "p":
                        term.wait_for_text(INSTRUCTIONS_PROMPT)
                    term.send_keys("p")
                    jobs += self.cups.wait_for_new_jobs("raw", before)
                    wait_for_title(term, 10)
                term.send_keys("q")
                self.assertEqual(0, term.wait_exit())
                with open(stderr) as f:
                    told = f.read()
                if silent:
                    self.assertEqual(told, "")
                    continue
                lines = told.splitlines()
                self.assertEqual(len(lines), 2, told)
                self.assertEqual(lines[0], "thornkeeper: printed Thornkeeper rules to raw: 1 page, "
                                           f"job raw-{jobs[0]}")
                self.assertRegex(lines[1], r"^thornkeeper: printed Thornkeeper instructions to "
                                           rf"raw: \d+ pages?, job raw-{jobs[1]}$")


if __name__ == "__main__":
    unittest.main()
