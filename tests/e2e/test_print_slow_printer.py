"""A network printer that takes the document slowly, a few KiB a second: it
is no failure. The printout is waited for, however long it takes, and gets
all of it; in batch mode a line on standard error every 30 s says what the
printout waits for."""

import re
import unittest

from badprinters import SlowProxy
from cupsenv import PrintServerTest
from fixtures import CRLF, DataDir, run_print, sheet_printout


class SlowPrinterTest(PrintServerTest):

    def test_a_printer_that_reads_slowly_gets_all_of_it(self):
        cups = self.cups
        # About 300 KiB at 8 KiB a second: some 40 s.
        lines = [f"{n:05d} the hedge grows where the wardens sleep, slowly" for n in range(5000)]
        data = DataDir.made_for(self, {"rules": lines}, instructions=False)
        proxy = SlowProxy(cups, bytes_per_second=8192)
        self.addCleanup(proxy.close)
        result = run_print(data, "rules", proxy.uri, env=self.env(), timeout=180)
        self.assertEqual(result.returncode, 0, result.stderr)
        *notes, sent = result.stderr.splitlines()
        self.assertRegex(sent, rf"^thornkeeper: job \d+ sent to {re.escape(proxy.uri)}: 91 pages$")
        self.assertGreaterEqual(len(notes), 1, "no line said what the printout waited for")
        taking = f"thornkeeper: waiting for the printer at {proxy.uri} to take the printout"
        confirming = f"thornkeeper: waiting for the printer at {proxy.uri} to confirm the printout"
        self.assertIn(taking, notes)
        for note in notes:
            self.assertIn(note, (taking, confirming))
        printed = cups.wait_for_job_output("raw")
        # The line end after the last form feed never goes to a print server.
        expected = sheet_printout(lines)[:-len(CRLF)]
        self.assertEqual(len(printed), len(expected))
        self.assertEqual(printed, expected)


if __name__ == "__main__":
    unittest.main()
