"""Printing through a private CUPS server: what a job holds, its title, the
default destination, refusals, text laid out on paper, and a server that dies
while it prints."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from badprinters import ServerProxy
from cupsenv import PrintServerTest, private_server
from fixtures import (CRLF, FF, MARGIN, SMALL_LINES, TITLES, DataDir, PrintAssertions,
                      big_sheet_text, free_port, instructions_printout, print_env, run_print,
                      sheet_printout, thornkeeper, wait_until)

# The CR LF after the last form feed never goes to the server: it would begin
# a blank page there.
SMALL_JOB = sheet_printout(SMALL_LINES)[:-len(CRLF)]


def start_printout(test, data, sheet, cups):
    """The program printing `sheet` to the queue "raw", once the server has
    begun to take its document."""
    program = subprocess.Popen(
        [thornkeeper(), "--data-dir", data.path, "--printer", "raw", "--print", sheet],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        env=print_env(cups.env()))
    test.addCleanup(program.kill)
    wait_until(lambda: cups.bytes_being_received() >= 0 or program.poll() is not None, 20,
               "the document never began", pause=0.001)
    return program


class CupsPrintingTest(PrintServerTest):
    queues = ("raw", "other", "rejecting", "stopped")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.cups.run("cupsreject", "rejecting")
        cls.cups.run("cupsdisable", "stopped")
        # Instances: options kept for a queue under a name of their own.
        for instance in ("raw/duplex", "stopped/duplex"):
            cls.cups.run("lpoptions", "-p", instance, "-o", "sides=two-sided-long-edge")
        # Each sheet its own, so that a job cannot pass for another's.
        cls.lines = {name: SMALL_LINES + [name] for name in ("character", "sequence", "universe")}
        cls.lines["rules"] = SMALL_LINES
        cls.data = DataDir.made_for(cls, cls.lines)

    def job_ids(self):
        """Every job the server knows, done or not."""
        return set(self.cups.jobs("all"))

    def print_job(self, queue, what="rules", printer=None, **settings):
        """Prints and gives the bytes and title of the one job it made."""
        before = self.job_ids()
        result = run_print(self.data, what, printer, self.env(**settings))
        self.assertPrinted(result)
        new = {job: title for job, (title, _) in self.cups.jobs("all").items()
               if job not in before}
        self.assertEqual(len(new), 1, f"one job per printout, got {new}")
        [(job, title)] = new.items()
        data = self.cups.wait_for_job_output(queue, job)
        self.assertEqual(self.cups.job_title(queue, job), title)
        return data, title

    def test_sheet_job_holds_the_printout_as_sent(self):
        data, title = self.print_job("raw", printer="raw")
        self.assertEqual(data, SMALL_JOB)
        self.assertEqual(title, TITLES["rules"])

    def test_codes_a_printer_obeys_go_as_their_glyphs(self):
        data = DataDir.made_for(self, {"rules": "\u266A\u25CB\u25D9 x\n"})
        before = self.job_ids()
        self.assertPrinted(run_print(data, "rules", "raw", self.env()))
        [job] = self.job_ids() - before
        self.assertEqual(self.cups.wait_for_job_output("raw", job),
                         MARGIN + "\u266A\u25CB\u25D9 x".encode() + CRLF + MARGIN + FF)

    def test_a_batch_printout_names_its_job_unless_silent(self):
        # As lp prints "request id is raw-12", on standard error; the default
        # queue by its name; an instance's job by its queue's name, as lp.
        for case, args, settings in [("named", ["--printer", "raw"], {}),
                                     ("the default", [], {"LPDEST": "raw"}),
                                     ("copies", ["--printer", "raw", "-n", "3"], {}),
                                     ("silent", ["--printer", "raw", "--silent"], {}),
                                     ("instance", ["--printer", "raw/duplex"], {}),
                                     ("stopped instance", ["--printer", "stopped/duplex"], {})]:
            with self.subTest(case):
                before = self.job_ids()
                result = subprocess.run(
                    [thornkeeper(), "--data-dir", self.data.path, *args, "--print",
                     "rules,character"], stdin=subprocess.DEVNULL, capture_output=True,
                    text=True, env=self.env(**settings), timeout=60)
                [job] = self.job_ids() - before
                copies = ", 3 copies" if case == "copies" else ""
                queue, place = "raw", "raw"
                if "instance" in case:
                    place = args[1]
                    queue = place.split("/")[0]
                told = ("" if case == "silent" else
                        f"thornkeeper: job {queue}-{job} sent to {place}: 2 pages{copies}\n")
                if case == "stopped instance":
                    told += (f'thornkeeper: the job stopped-{job} waits at the print queue '
                             '"stopped", which is stopped, until the queue is started again '
                             "(cupsenable stopped)\n")
                self.assertEqual((result.returncode, result.stderr), (0, told))

    def test_a_name_from_outside_is_escaped_once_in_the_helpers_messages(self):
        # As the program's own messages show it ("./x\x1By.txt: no such
        # folder"), never as blanks; the helper's trace has no control code.
        for name, shown in (("no\x1bqueue", "no\\x1Bqueue"), ("no\x07such.q", "no\\x07such.q"),
                            ("back\\x1Bslash", "back\\\\x1Bslash")):
            with self.subTest(name=name):
                trace = self.data.file("trace.txt")
                result = run_print(self.data, "rules", name,
                                   self.env(THORNKEEPER_PRINT_TRACE=trace))
                self.assertEqual((result.returncode, result.stderr), (
                    1, f'thornkeeper: printing failed: the print service has no queue "{shown}" '
                       "(a name without / or . in front is a print queue; for a file, write "
                       f"./{shown}); error 25 at location 51.\n"))
                with open(trace, "rb") as f:
                    told = f.read()
                os.unlink(trace)
                self.assertIn(f'thornkeeper-print: the print service has no queue "{shown}"'
                              .encode(), told)
                self.assertNotIn(name[2].encode() if name[2] < " " else b"\x1b", told)

    def test_every_printout_is_one_job_titled_after_it(self):
        # In the program's own pages of 55 lines, as in a PDF.
        instructions = instructions_printout(self.data.read("INSTRUCT.DOC"),
                                             self.data.read("CATALOG"), paged=True)
        for what, title in TITLES.items():
            with self.subTest(what):
                data, got = self.print_job("raw", what, printer="raw")
                self.assertEqual(got, title)
                if what == "instructions":
                    self.assertEqual(data, instructions)
                else:
                    self.assertEqual(data, sheet_printout(self.lines[what])[:-len(CRLF)])

    def test_default_destination(self):
        with self.subTest("none set"):
            self.assertPrinterFailure(run_print(self.data, "rules", env=self.env()),
                                      "the print service has no default destination")
        for settings in ({"LPDEST": "other"}, {"PRINTER": "other"},
                         {"THORNKEEPER_PRINTER": "other"}):
            with self.subTest(**settings):
                self.assertEqual(self.print_job("other", **settings)[0], SMALL_JOB)
        with self.subTest("--printer before THORNKEEPER_PRINTER"):
            self.print_job("raw", printer="raw", THORNKEEPER_PRINTER="other")
        self.cups.set_default("raw")
        with self.subTest("server's default"):
            self.print_job("raw")
        with self.subTest("LPDEST before the server's default"):
            self.print_job("other", LPDEST="other")
        for variable in ("LPDEST", "PRINTER"):
            with self.subTest(f"{variable} names no queue, the server's default is not taken"):
                before = self.job_ids()
                result = run_print(self.data, "rules", env=self.env(**{variable: "no-such-queue"}))
                self.assertPrinterFailure(result, 'the print queue "no-such-queue" that '
                                          f"{variable} names does not exist")
                self.assertEqual(self.job_ids(), before)

    def test_refusals_fail_without_leaving_a_job(self):
        down = f"127.0.0.1:{free_port()}"
        # A queue that takes no jobs is a printer that is not ready (27); the
        # others refuse the printout (25). (A stopped queue takes the job.)
        cases = [
            ("no-such-queue", {}, 25, 'the print service has no queue "no-such-queue"'),
            ("rejecting", {}, 27, 'the print queue "rejecting" refused the job: '
                                  'Destination "rejecting" is not accepting jobs; '),
            ("raw", {"CUPS_SERVER": down}, 25, f"the print service at {down} is not running"),
        ]
        for printer, settings, code, detail in cases:
            with self.subTest(printer, **settings):
                before = self.job_ids()
                result = run_print(self.data, "rules", printer, self.env(**settings))
                self.assertPrinterFailure(result, detail)
                self.assertIn(f"; error {code} at location 51.", result.stderr)
                self.assertEqual(self.job_ids(), before)

    def test_missing_instruction_file(self):
        data = DataDir.made_for(self)
        with self.subTest("CATALOG: INSTRUCT.DOC stays printed"):
            os.remove(data.file("CATALOG"))
            before = self.job_ids()
            result = run_print(data, "instructions", "raw", self.env())
            self.assertPrinterFailure(result, "; error 53 at location 43.\n")
            [job] = self.job_ids() - before
            self.assertEqual(self.cups.wait_for_job_output("raw", job),
                             instructions_printout(data.read("INSTRUCT.DOC"), b"", paged=True))
        with self.subTest("INSTRUCT.DOC: no job at all"):
            os.remove(data.file("INSTRUCT.DOC"))
            before = self.job_ids()
            result = run_print(data, "instructions", "raw", self.env())
            self.assertPrinterFailure(result, "; error 53 at location 41.\n")
            self.assertEqual(self.job_ids(), before)


class CupsTextLayoutTest(PrintAssertions, unittest.TestCase):
    """The server lays the text out on paper: three printed pages of 55 full
    lines (80 characters after the margin) must be three sheets of paper, on
    A4 and on Letter."""

    def test_three_full_pages_give_three_pages(self):
        if not shutil.which("pdfinfo"):
            self.skipTest("pdfinfo is not installed (Debian package poppler-utils)")
        cups = private_server(self, ())
        # Digits and letters only, so that no wrap could fall between words;
        # the last line has no line end, so the printout ends with the form
        # feed after line 165.
        lines = [(f"{n:03d}" + "HedgeWarden" * 8)[:80] for n in range(1, 166)]
        data = DataDir.made_for(self, {"universe": "\n".join(lines)}, instructions=False)
        for paper, size in (("A4", "595 x 842 pts (A4)"), ("Letter", "612 x 792 pts (letter)")):
            with self.subTest(paper):
                queue = "pdf-" + paper
                cups.add_pdf_queue(queue)
                cups.run("lpadmin", "-p", queue, "-o", f"PageSize={paper}")
                self.assertPrinted(run_print(data, "universe", queue, print_env(cups.env())))
                info = self.pdfinfo(cups.wait_for_job_output(queue))
                self.assertEqual(info.get("Page size"), size)
                self.assertEqual(info.get("Pages"), "3")

    def pdfinfo(self, pdf):
        with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
            f.write(pdf)
            f.flush()
            out = subprocess.run(["pdfinfo", f.name], capture_output=True, text=True, check=True)
        return {key.strip(): value.strip() for key, _, value in
                (line.partition(":") for line in out.stdout.splitlines())}


# A chunked document ends with a chunk of length 0.
LAST_CHUNK = b"0\r\n\r\n"


class DyingServerProxy(ServerProxy):
    """Stands between the program and the server. Once the program has sent a
    document of at least document_size bytes and finished it, that last piece
    is held back, the server is killed and the program's connection dropped:
    the server dies with the printout all but complete while the program
    waits for its answer."""

    def __init__(self, cups, document_size):
        self.document_size = document_size
        self.killed = threading.Event()
        super().__init__(cups)

    def watch(self, state, data, from_program):
        state["tail"] = (state.get("tail", b"") + data)[-len(LAST_CHUNK):]
        if from_program and state["taken"] >= self.document_size and state["tail"] == LAST_CHUNK:
            self.killed.set()
            self.cups.kill()
            return False
        return True


class CupsServerDeathTest(PrintAssertions, unittest.TestCase):
    """A server that dies during a job is a printer failure, reported at
    once: no hang, no death by SIGPIPE, no success claimed."""

    @classmethod
    def setUpClass(cls):
        cls.data = DataDir.made_for(cls, {"character": big_sheet_text(8),
                                          "rules": big_sheet_text(1)}, instructions=False)

    def test_server_dies_while_taking_the_printout(self):
        cups = private_server(self)
        program = start_printout(self, self.data, "character", cups)
        # Stopped first, so the server cannot take the rest before it dies.
        cups.freeze()
        self.assertIsNone(program.poll(), "the whole printout went out before the server stopped")
        cups.kill()
        out, err = program.communicate(timeout=60)
        self.assertPrinterFailure(subprocess.CompletedProcess([], program.returncode, out, err),
                                  'the print queue "raw" took no more of the printout: ')

    def test_server_dies_before_answering(self):
        cups = private_server(self)
        proxy = DyingServerProxy(cups, document_size=1024 * 1024)
        self.addCleanup(proxy.close)
        env = print_env(cups.env(), CUPS_SERVER=f"127.0.0.1:{proxy.port}")
        result = run_print(self.data, "rules", "raw", env)
        self.assertTrue(proxy.killed.wait(10), "the document never went through the proxy")
        self.assertPrinterFailure(result, 'the print queue "raw" did not finish the printout: ')


class CupsSignalTest(PrintAssertions, unittest.TestCase):
    """A signal or a hang-up while a job is being sent, to a server that takes
    nothing for the moment, ends the program at once; the job is cancelled,
    never left open for the rest of its document."""

    @classmethod
    def setUpClass(cls):
        cls.data = DataDir.made_for(cls, {"character": big_sheet_text(8)}, instructions=False)

    def test_signal_while_the_server_takes_nothing(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                # A server of its own: a cancelled document stays in the spool.
                cups = private_server(self)
                program = start_printout(self, self.data, "character", cups)
                cups.freeze()
                try:
                    self.assertIsNone(program.poll(), "the printout went out before the stop")
                    # Long enough for the program to be held in a write.
                    time.sleep(0.5)
                    started = time.monotonic()
                    program.send_signal(sig)
                    program.communicate(timeout=10)
                    self.assertLess(time.monotonic() - started, 1.0)
                    self.assertEqual(program.returncode, -sig)  # ended by the signal itself
                finally:
                    cups.process.send_signal(signal.SIGCONT)
                [job] = cups.jobs("all")
                self.assertEqual(cups.final_state(job), 7, "cancelled")

if __name__ == "__main__":
    unittest.main()
