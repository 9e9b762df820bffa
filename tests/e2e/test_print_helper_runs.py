"""The print helper wherever the program runs, and what it leaves to see:
the program as process 1 of a PID namespace (as the command of a container)
prints a PDF and to a queue, and killed there leaves no helper; a trace file
holds the helper's status lines and its own messages; a job cancelled at the
print server while its document arrives is a failure that names the cancel."""

import os
import shutil
import signal
import subprocess
import time
import unittest

import badprinters
import cupsenv
from printfixtures import DataDir, big_sheet_text, print_env, run_print, thornkeeper

HELPER = "thornkeeper-print"


def helpers_for(marker):
    """Pids of live print helpers whose command line holds `marker`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z" and words[0].endswith(HELPER.encode()) and \
                any(marker.encode() in w for w in words):
            found.append(int(pid))
    return found


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def as_process_1(args):
    """The program as the first process of a new PID namespace."""
    return ["unshare", "--pid", "--fork", "--mount-proc", thornkeeper(), *args]


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "needs root and unshare")
class ProgramAsProcessOneTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.data = DataDir({"rules": "The first rule\nThe second rule\n"}, instructions=False)
        cls.addClassCleanup(cls.data.cleanup)
        cls.cups = cupsenv.CupsServer()
        cls.addClassCleanup(cls.cups.cleanup)
        cls.cups.start()
        cls.cups.add_raw_queue("raw")

    def run_as_process_1(self, printer):
        return subprocess.run(
            as_process_1(["--data-dir", self.data.path, "--printer", printer, "--print", "rules"]),
            stdin=subprocess.DEVNULL, capture_output=True, text=True,
            env=print_env(self.cups.env()), timeout=60)

    def test_a_pdf_and_a_queue_printout_succeed(self):
        pdf = self.data.file("rules.pdf")
        result = self.run_as_process_1(pdf)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertRegex(info.stdout, r"\nPages: +1\n")

        result = self.run_as_process_1("raw")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIn(b"The second rule", self.cups.wait_for_job_output("raw"))

    def test_killed_there_it_leaves_no_helper(self):
        with badprinters.SilentPrinter() as printer:
            marker = str(printer.port)
            outer = subprocess.Popen(
                as_process_1(["--data-dir", self.data.path, "--printer", printer.uri,
                              "--print", "rules"]),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                env=print_env())
            self.addCleanup(outer.kill)
            cupsenv.wait_until(lambda: helpers_for(marker), 10, "the helper to start")
            [program] = children(outer.pid)
            os.kill(program, signal.SIGKILL)
            outer.wait(5)
            cupsenv.wait_until(lambda: not helpers_for(marker), 2, "the helper to end")


class TraceTest(unittest.TestCase):

    def test_a_failing_printer_leaves_its_failure_and_the_helpers_message(self):
        data = DataDir({"rules": "A rule\n"}, instructions=False)
        self.addCleanup(data.cleanup)
        trace = data.file("trace.txt")
        with badprinters.GarbagePrinter() as printer:
            result = run_print(data, "rules", printer.uri,
                               print_env(THORNKEEPER_PRINT_TRACE=trace), timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        with open(trace, errors="replace") as f:
            lines = f.read().splitlines()
        self.assertTrue(lines[0].startswith(f"{HELPER}["), lines)
        self.assertIn(printer.uri, lines[0])
        self.assertIn("status: TKPRINT 1", lines)
        [failure] = [line for line in lines if line.startswith("status: fail 25 ")]
        cause = failure.split(" ", 4)[4]
        self.assertIn(f"the printer at {printer.uri}", cause)
        self.assertIn(f"{HELPER}: {cause} (error 25 at location", "\n".join(lines))
        # What the program said is what the trace holds.
        self.assertIn(cause, result.stderr)

    def test_a_trace_that_cannot_be_written_leaves_the_printout_as_it_was(self):
        data = DataDir({"rules": "A rule\n"}, instructions=False)
        self.addCleanup(data.cleanup)
        pdf = data.file("rules.pdf")
        result = run_print(data, "rules", pdf,
                           print_env(THORNKEEPER_PRINT_TRACE=data.file("no/such/folder")))
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertTrue(os.path.getsize(pdf) > 0)


if __name__ == "__main__":
    unittest.main()
