"""The print helper wherever the program runs, and what it leaves to see:
the program as process 1 of a PID namespace (as the command of a container)
prints a PDF and to a queue, and killed there leaves no helper; a trace file
holds the helper's status lines and its own messages; a job cancelled at the
print server while its document arrives is a failure that names the cancel."""

import contextlib
import os
import shutil
import signal
import socket
import subprocess
import threading
import time
import unittest

import badprinters
from cupsenv import PrintServerTest, private_server
from fixtures import (HELPER, DataDir, big_sheet_text, children, helper_beside, helpers_for,
                      print_env, run, run_print, thornkeeper, wait_until)


def as_process_1(args):
    """The program as the first process of a new PID namespace."""
    return ["unshare", "--pid", "--fork", "--mount-proc", thornkeeper(), *args]


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "needs root and unshare")
class ProgramAsProcessOneTest(PrintServerTest):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.data = DataDir.made_for(cls, {"rules": "The first rule\nThe second rule\n"},
                                    instructions=False)

    def run_as_process_1(self, printer):
        return run(as_process_1(["--data-dir", self.data.path, "--printer", printer, "--print",
                                 "rules"]), env=self.env(), text=True)

    def test_a_pdf_and_a_queue_printout_succeed(self):
        pdf = self.data.file("rules.pdf")
        result = self.run_as_process_1(pdf)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertRegex(info.stdout, r"\nPages: +1\n")

        result = self.run_as_process_1("raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stderr, r"\Athornkeeper: job raw-\d+ sent to raw: 1 page\n\Z")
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
            wait_until(lambda: helpers_for(marker), 10, "the helper did not start")
            [(program, _)] = children(outer.pid)
            os.kill(program, signal.SIGKILL)
            outer.wait(5)
            wait_until(lambda: not helpers_for(marker), 2, "the helper did not end")


class HelperAloneTest(unittest.TestCase):
    """The helper by itself, as when the program has died: SIGTERM ends it
    within its bound whatever it is doing, even reading a reply without
    end, where the print service's library looks at no signal."""

    def test_sigterm_ends_it_within_its_bound_while_a_reply_never_ends(self):
        helper = helper_beside(thornkeeper())
        with badprinters.EndlessHeaderPrinter() as printer:
            process = subprocess.Popen(
                [helper, "--status-fd", "1", "--title", "t", "--copies", "1", "--", printer.uri],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.addCleanup(process.kill)
            wait_until(lambda: printer.accepted, 10, "the helper did not connect")
            time.sleep(0.2)  # well into the endless reply
            started = time.monotonic()
            process.send_signal(signal.SIGTERM)
            process.wait(5)
            self.assertLess(time.monotonic() - started, 0.6)
            self.assertEqual(process.returncode, 128 + signal.SIGTERM)


class TraceTest(unittest.TestCase):

    def test_a_failing_printer_leaves_its_failure_and_the_helpers_message(self):
        data = DataDir.made_for(self, {"rules": "A rule\n"}, instructions=False)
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

    def test_a_password_in_the_printers_address_stays_out_of_the_trace(self):
        # A trace is made to be sent with a fault report.
        data = DataDir.made_for(self, {"rules": "A rule\n"}, instructions=False)
        trace = data.file("trace.txt")
        with badprinters.GarbagePrinter() as printer:
            address = printer.uri.replace("://", "://user:secret@", 1)
            result = run_print(data, "rules", address,
                               print_env(THORNKEEPER_PRINT_TRACE=trace), timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        with open(trace, errors="replace") as f:
            text = f.read()
        self.assertNotIn("secret", text)
        masked = printer.uri.replace("://", "://user:***@", 1)
        # The arguments, the status lines and the helper's own message.
        self.assertIn(masked, text.splitlines()[0])
        self.assertRegex(text, r"status: fail 25 .*user:\*\*\*@")
        self.assertRegex(text, rf"{HELPER}: .*user:\*\*\*@.*\(error 25 at location")

    def test_a_trace_that_cannot_be_written_leaves_the_printout_as_it_was(self):
        data = DataDir.made_for(self, {"rules": "A rule\n"}, instructions=False)
        pdf = data.file("rules.pdf")
        result = run_print(data, "rules", pdf,
                           print_env(THORNKEEPER_PRINT_TRACE=data.file("no/such/folder")))
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertTrue(os.path.getsize(pdf) > 0)

    def test_a_trace_named_after_a_data_file_is_left_out(self):
        data = DataDir.made_for(self, {"rules": "A rule\n"}, instructions=True)
        before = {name: data.read(name) for name in ("TKSUPT1", "CATALOG")}
        os.symlink("CATALOG", data.file("trace.txt"))
        for trace in ("TKSUPT1", data.file("TKSUPT1"), data.file("trace.txt")):
            with self.subTest(trace):
                pdf = data.file("rules.pdf")
                result = run_print(data, "rules", pdf, print_env(THORNKEEPER_PRINT_TRACE=trace),
                                   cwd=data.path)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertTrue(os.path.getsize(pdf) > 0)
                self.assertEqual({name: data.read(name) for name in before}, before)


class SystemPaperTest(unittest.TestCase):
    """A PDF takes the system's paper: PAPERSIZE, else the paper file
    (PAPERCONF here, /etc/papersize by default). A PAPERSIZE that names no
    paper is passed over for the paper file, and the helper says so."""

    def test_a_papersize_that_names_no_paper_is_passed_over_with_a_note(self):
        data = DataDir.made_for(self, {"rules": "A rule\n"}, instructions=False)
        data.write("papersize", b"letter\n")
        pdf, trace = data.file("rules.pdf"), data.file("trace.txt")
        cases = [("a5", r"419\.5\d* x 595\.2\d*"), ("bogus", "612 x 792"), ("", "612 x 792")]
        for papersize, size in cases:
            with self.subTest(papersize):
                env = print_env(PAPERSIZE=papersize, PAPERCONF=data.file("papersize"),
                                THORNKEEPER_PRINT_TRACE=trace)
                result = run_print(data, "rules", pdf, env)
                warned = ('thornkeeper: PAPERSIZE="bogus" names no paper size; the system\'s '
                          "paper (letter) is used\n") if papersize == "bogus" else ""
                # The user is told, as the trace is.
                self.assertEqual((result.returncode, result.stderr), (0, warned))
                info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
                self.assertRegex(info, rf"Page size: +{size} pts")
                with open(trace) as f:
                    notes = [line for line in f if line.startswith("status: note ")]
                os.unlink(trace)
                expected = ['status: note PAPERSIZE="bogus" names no paper size; the system\'s '
                            'paper (letter) is used\n'] if papersize == "bogus" else []
                self.assertEqual(notes, expected)


class StoppedQueueTest(unittest.TestCase):
    """A stopped queue that accepts jobs takes the printout, which waits
    there until the queue is started again, as lp leaves it."""

    def test_the_job_waits_at_a_stopped_queue_and_prints_once_it_is_started(self):
        cups = private_server(self, ["stopped"])
        cups.run("cupsdisable", "stopped")
        data = DataDir.made_for(self, {"rules": "The stopped rule\n"}, instructions=False)
        trace = data.file("trace.txt")
        result = run_print(data, "rules", "stopped",
                           print_env(cups.env(), THORNKEEPER_PRINT_TRACE=trace))
        [(job, (_, state))] = cups.jobs("all").items()
        # The user is told the job waits there, as well as which job it is.
        self.assertEqual((result.returncode, result.stderr),
                         (0, f"thornkeeper: job stopped-{job} sent to stopped: 1 page\n"
                             f'thornkeeper: the job stopped-{job} waits at the print queue '
                             '"stopped", which is stopped, until the queue is started again '
                             "(cupsenable stopped)\n"))
        self.assertEqual(state, 3, "pending")
        with open(trace) as f:
            lines = list(f)
        # The job as the queue knows it, for the program to tell.
        self.assertIn(f"status: job {job} stopped\n", lines)
        with open(trace) as f:
            self.assertIn(f'status: note the job stopped-{job} waits at the print queue "stopped", '
                          "which is stopped, until the queue is started again (cupsenable stopped)\n",
                          list(f))
        cups.run("cupsenable", "stopped")
        self.assertIn(b"The stopped rule", cups.wait_for_job_output("stopped", job))
        self.assertEqual(cups.final_state(job), 9)

    def test_a_stopped_printer_at_an_address_says_so_too(self):
        # The queue as a printer by its address, with the password masked;
        # the hint starts it at its own print service.
        cups = private_server(self, ["stopped"])
        cups.run("cupsdisable", "stopped")
        data = DataDir.made_for(self, {"rules": "The stopped rule\n"}, instructions=False)
        address = cups.printer_uri("stopped")
        given = address.replace("ipp://", "ipp://gm:secret@")
        shown = address.replace("ipp://", "ipp://gm:***@")
        result = run_print(data, "rules", given, print_env(cups.env()))
        [(job, (_, state))] = cups.jobs("all").items()
        start = f"cupsenable -h 127.0.0.1:{cups.port} stopped"
        self.assertEqual((result.returncode, result.stderr),
                         (0, f"thornkeeper: job {job} sent to {shown}: 1 page\n"
                             f"thornkeeper: the job {job} waits at the printer at {shown}, which "
                             f"is stopped, until the printer is started again ({start})\n"))
        self.assertEqual(state, 3, "pending")
        cups.run(*start.split())
        self.assertIn(b"The stopped rule", cups.wait_for_job_output("stopped", job))
        self.assertEqual(cups.final_state(job), 9)


class RedirectTest(unittest.TestCase):
    """A printer that redirects is printer trouble at once, saying where
    the redirects lead: libcups would ask it again without end."""

    def test_each_redirect_says_where_it_leads(self):
        data = DataDir.made_for(self, {"rules": "A rule\n"}, instructions=False)
        elsewhere = "ipp://127.0.0.1:1/printers/elsewhere"
        cases = [(None, "redirected too many times (5 redirects, the last to {uri})"),
                 ("", "answered with a redirect that names no address"),
                 (elsewhere, f"sends its printouts to {elsewhere} (a redirect")]
        for location, words in cases:
            with self.subTest(location), badprinters.RedirectingPrinter(location) as printer:
                started = time.monotonic()
                result = run_print(data, "rules", printer.uri, timeout=60)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"the printer at {printer.uri} " + words.format(uri=printer.uri),
                              result.stderr)
                self.assertIn("error 25 at location 51", result.stderr)
                self.assertLess(time.monotonic() - started, 5)
                self.assertLessEqual(printer.accepted, 6)


class ChunkedBody:
    """Follows the HTTP requests a client sends on one connection, to find
    a place well inside the data of a chunk of a chunked body. (The print
    server ends a document that stops for a moment inside the framing of
    its chunks, and prints what it has: a hold there is no document still
    arriving.)"""

    def __init__(self):
        self.mode, self.line, self.left, self.taken = "head", b"", 0, 0

    def inside_data(self, data, after):
        """The first place in `data`, once `after` bytes have passed in all,
        with chunk data before and after it; None if there is none."""
        at = 0
        while at < len(data):
            if self.mode == "data":
                step = min(self.left, len(data) - at)
                place = max(at + 1, after - self.taken)
                if self.taken >= after - step and place < at + step:
                    return place
                self.left -= step
                at, self.taken = at + step, self.taken + step
                if self.left == 0:
                    self.mode, self.left = "skip", 2  # the CR LF after the chunk
                continue
            if self.mode == "skip":
                step = min(self.left, len(data) - at)
                self.left -= step
                at, self.taken = at + step, self.taken + step
                if self.left == 0:
                    self.mode = "size" if self.chunked else "head"
                continue
            self.line += data[at:at + 1]
            at, self.taken = at + 1, self.taken + 1
            if self.mode == "head" and self.line.endswith(b"\r\n\r\n"):
                head, self.line = self.line.lower(), b""
                self.chunked = b"transfer-encoding: chunked" in head
                length = [int(h.split(b":")[1]) for h in head.split(b"\r\n")
                          if h.startswith(b"content-length:")]
                self.mode, self.left = ("size", 0) if self.chunked else ("skip", sum(length))
                if self.mode == "skip" and self.left == 0:
                    self.mode = "head"
            elif self.mode == "size" and self.line.endswith(b"\r\n"):
                size, self.line = int(self.line.split(b";")[0], 16), b""
                self.mode, self.left = ("data", size) if size else ("skip", 2)
                self.chunked = size != 0
        return None


class HoldingProxy(badprinters.ServerProxy):
    """Passes the program's connections to the print server, and holds the
    document inside its data once `after` bytes have passed, until
    released: the job is then certainly at the server, its document still
    arriving."""

    def __init__(self, cups, after=256 * 1024):
        self.after = after
        self.reached = threading.Event()
        self.released = threading.Event()
        super().__init__(cups)

    def _pump(self, source, target, from_program):
        if not from_program:
            return super()._pump(source, target, from_program)
        body = ChunkedBody()
        try:
            while data := source.recv(65536):
                place = None if self.reached.is_set() else body.inside_data(data, self.after)
                if place is not None:
                    target.sendall(data[:place])
                    self.reached.set()
                    self.released.wait(30)
                    data = data[place:]
                target.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, target):
                with contextlib.suppress(OSError):
                    s.shutdown(socket.SHUT_RDWR)
                s.close()


class JobEndedAtTheServerTest(PrintServerTest):
    """A job that the print server ends while its document arrives printed
    nothing: the printout fails with the cause, never status 0."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.data = DataDir.made_for(cls, {"rules": big_sheet_text(2)}, instructions=False)

    def print_while(self, end_job, release_at_end=False):
        """Prints the rules to "raw" and calls end_job(job id, program) while
        the document is held on its way, which goes on then (or once the
        program has ended); gives the run's result and the job."""
        proxy = HoldingProxy(self.cups)
        self.addCleanup(proxy.close)
        self.addCleanup(proxy.released.set)
        env = self.env(CUPS_SERVER=f"127.0.0.1:{proxy.port}")
        before = set(self.cups.jobs("all"))
        program = subprocess.Popen(
            [thornkeeper(), "--data-dir", self.data.path, "--printer", "raw", "--print", "rules"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=env)
        self.addCleanup(program.kill)
        self.assertTrue(proxy.reached.wait(20), "the document did not begin")
        [job] = set(self.cups.jobs("all")) - before
        end_job(job, program)
        if release_at_end:
            program.wait(10)
        proxy.released.set()
        out, err = program.communicate(timeout=60)
        return subprocess.CompletedProcess(program.args, program.returncode, out, err), job

    def test_a_job_cancelled_while_its_document_arrives_fails_naming_the_cancel(self):
        result, job = self.print_while(lambda job, _: self.cups.run("cancel", str(job)))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"job {job} was cancelled at the print queue \"raw\"", result.stderr)
        self.assertEqual(self.cups.final_state(job), 7)
        self.assertNotIn(job, self.cups.job_ids("raw"))

    def test_a_printout_ended_by_a_signal_is_cancelled_not_printed(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig.name):
                result, job = self.print_while(lambda _, program: program.send_signal(sig),
                                               release_at_end=True)
                self.assertEqual(result.returncode, -sig, result.stderr)
                self.assertEqual(self.cups.final_state(job), 7, "cancelled")
                self.assertNotIn(job, self.cups.job_ids("raw"))


if __name__ == "__main__":
    unittest.main()
