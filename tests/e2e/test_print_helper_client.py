"""The program's side of the print helper with the real program: a PDF file
that takes nothing (a FIFO nobody reads) keeps the stop and the deadlines of
a print queue, and a helper that says it is done before it took the whole
printout fails at once, without using the processor."""

import os
import resource
import shutil
import stat
import tempfile
import time
import unittest

from fixtures import (HELPER, DataDir, alive, PrintAssertions, big_sheet_text, helpers_for,
                      print_then_stop, require_tools, run_print, start_at_title, thornkeeper,
                      wait_until)


class PdfThatTakesNothingTest(PrintAssertions, unittest.TestCase):
    """A PDF destination that is a FIFO nobody reads, and a sheet much
    larger than any pipe."""

    @classmethod
    def setUpClass(cls):
        cls.data = DataDir.made_for(cls, {"rules": big_sheet_text(1)}, instructions=False)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tk-pdf-fifo-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.fifo = os.path.join(self.dir, "nobody-reads.pdf")
        os.mkfifo(self.fifo)

    def assertStillAFifo(self):
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.fifo).st_mode))
        self.assertEqual(os.listdir(self.dir), ["nobody-reads.pdf"])

    def test_s_stops_it_within_a_second_and_a_half(self):
        require_tools()
        term = start_at_title(self, ["--data-dir", self.data.path, "--printer", self.fifo])
        self.assertLess(print_then_stop(term), 1.5)
        wait_until(lambda: helpers_for(self.fifo) == [], 2, "a helper stayed")
        self.assertStillAFifo()
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual([], term.restoration_faults())

    def test_batch_fails_with_error_24_after_the_deadline(self):
        started = time.monotonic()
        result = run_print(self.data, "rules", self.fifo, timeout=90)
        took = time.monotonic() - started
        self.assertGreaterEqual(took, 35)
        self.assertLess(took, 45)
        self.assertEqual(result.returncode, 1, result.stderr)
        last = result.stderr.splitlines()[-1]
        self.assertIn("said nothing for 35 s while it waited for the PDF document", last)
        self.assertTrue(last.endswith("error 24 at location 51."), last)
        self.assertOneSentence(last)
        self.assertEqual(helpers_for(self.fifo), [])
        self.assertStillAFifo()


class HelperDoneTooEarlyTest(PrintAssertions, unittest.TestCase):
    """A copy of the program with a helper of its own beside it, that says
    the printout is done after 10 bytes of it, and ends; or that says so
    once it has all of it, and never ends."""

    def program_with_helper(self, body):
        tree = tempfile.mkdtemp(prefix="tk-early-done-")
        self.addCleanup(shutil.rmtree, tree, True)
        program = os.path.join(tree, "thornkeeper")
        shutil.copy(thornkeeper(), program)
        fake = os.path.join(tree, HELPER)
        with open(fake, "w") as f:
            f.write("#!/bin/sh\nprintf 'TKPRINT 1\\nready\\n' >&3\n" + body)
        os.chmod(fake, 0o755)
        return tree, program

    def test_it_fails_with_error_25_at_once_without_using_the_processor(self):
        tree, program = self.program_with_helper("head -c 10 > /dev/null\necho done >&3\nexit 0\n")
        data = DataDir.made_for(self, {"rules": big_sheet_text(1)}, instructions=False)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.monotonic()
        result = run_print(data, "rules", os.path.join(tree, "out.pdf"), program=program,
                           timeout=20)
        took = time.monotonic() - started
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.assertPrinterFailure(
            result, "the print helper said the printout was done before it had taken all of it")
        self.assertTrue(result.stderr.rstrip().endswith("error 25 at location 52."), result.stderr)
        self.assertLess(took, 5)
        used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        self.assertLess(used, 1.0)

    def test_one_that_does_not_end_after_done_is_ended_and_the_printout_kept(self):
        tree, program = self.program_with_helper(
            "cat > /dev/null\necho done >&3\necho $$ > \"$0.pid\"\nexec sleep 60\n")
        data = DataDir.made_for(self, {"rules": big_sheet_text(1)}, instructions=False)
        started = time.monotonic()
        result = run_print(data, "rules", os.path.join(tree, "out.pdf"), program=program,
                           timeout=20)
        self.assertLess(time.monotonic() - started, 5)
        self.assertPrinted(result)
        with open(os.path.join(tree, HELPER + ".pid")) as f:
            pid = int(f.read())
        wait_until(lambda: not alive(pid), 2, "the helper was left running")


if __name__ == "__main__":
    unittest.main()
