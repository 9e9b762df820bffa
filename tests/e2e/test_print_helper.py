"""Printers that misbehave, as small loopback servers, and the print helper
that deals with them: no answer ends a printout with error 24 in 30 s
naming the printer; a reply without end or garbage is printer trouble at
once; S brings the title screen back at once whatever the printer does;
a signal ends the program and its helper at once."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import badprinters
from cupsenv import private_server
from fixtures import (FAILED, HELPER, DataDir, big_sheet_text, free_port, helper_beside,
                      helpers_for, print_env, print_then_stop, require_tools, run_print,
                      start_at_title, thornkeeper, wait_for_title, wait_until)


class SilentPrintService:
    """The print service itself never answers: the default destination is
    looked up through the helper, and that look-up is what waits."""

    def __init__(self):
        self.server = badprinters.SilentPrinter()
        self.port = self.server.port
        self.printer = ""  # the default destination
        self.env = print_env(CUPS_SERVER=f"127.0.0.1:{self.port}", CUPS_ENCRYPTION="Never")
        self.silent_one = f"the print service at 127.0.0.1:{self.port}"

    def close(self):
        self.server.close()


def no_answer_printers():
    """name: (printer setting, environment, what the failure names)."""
    printers = {"never answers": badprinters.SilentPrinter(),
                "full backlog": badprinters.FullBacklogPrinter()}
    if shutil.which("openssl"):
        printers["ipps, self-signed"] = badprinters.TlsSilentPrinter()
    for printer in printers.values():
        printer.printer, printer.env = printer.uri, print_env()
        printer.silent_one = f"the printer at {printer.uri}"
    printers["print service never answers"] = SilentPrintService()
    return printers


class MisbehavingPrinterBatchTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.data = DataDir.made_for(cls, {"rules": "A line\n" * 20}, instructions=False)

    def timed_print(self, uri, timeout=60, env=None):
        started = time.monotonic()
        result = run_print(self.data, "rules", uri, env=env, timeout=timeout)
        return result, time.monotonic() - started

    def assertFailed(self, result, code):
        """Status 1 and a last line that tells the failure; before it, at
        most the lines that say what the printout waited for."""
        self.assertEqual(result.returncode, 1, result.stderr)
        *notes, last = result.stderr.splitlines()
        for note in notes:
            self.assertTrue(note.startswith("thornkeeper: waiting for "), result.stderr)
        self.assertTrue(last.startswith(FAILED), result.stderr)
        self.assertIn(f"; error {code} at location", last)
        cause = last.split("; error")[0]
        for stale in ("Success", "No such file or directory"):
            self.assertNotIn(stale, cause)

    def test_no_answer_is_error_24_in_30_seconds_naming_the_printer(self):
        printers = no_answer_printers()
        for printer in printers.values():
            self.addCleanup(printer.close)
        results = {}

        def run(name, printer):
            results[name] = self.timed_print(printer.printer, env=printer.env)
        threads = [threading.Thread(target=run, args=item) for item in printers.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(90)
        for name, printer in printers.items():
            with self.subTest(name):
                result, took = results[name]
                self.assertFailed(result, 24)
                self.assertIn(f"{printer.silent_one} did not answer in 30 s", result.stderr)
                self.assertGreater(took, 29)
                self.assertLess(took, 40)

    def test_a_printer_that_takes_no_connection_says_why_at_once(self):
        port = free_port()  # nothing listens there
        # The resolver here sends a plain name under .invalid to its name
        # server; a name with a character no host name has is refused
        # before anything is sent.
        unknown = "no-such-printer!.invalid"
        refused = f"ipp://127.0.0.1:{port}/printers/x"
        cases = [
            (refused, {}, f"the printer at {refused} refused the connection"),
            (f"ipp://{unknown}/printers/x", {}, f"the printer at ipp://{unknown}/printers/x "
                                                f'cannot be found: its host name "{unknown}" is unknown'),
            ("raw", {"CUPS_SERVER": unknown}, f"the print service at {unknown}:631 cannot be "
                                              f'found: its host name "{unknown}" is unknown'),
        ]
        for printer, settings, detail in cases:
            with self.subTest(printer, **settings):
                result, took = self.timed_print(printer, env=print_env(**settings))
                self.assertFailed(result, 25)
                self.assertIn(f"printing failed: {detail}", result.stderr)
                for stale in ("does not answer", "Host is down", "is not running"):
                    self.assertNotIn(stale, result.stderr)
                self.assertLess(took, 10)

    def test_a_reply_without_end_is_cut_with_little_processor_time(self):
        with badprinters.EndlessHeaderPrinter() as printer:
            started = time.monotonic()
            program = subprocess.Popen(
                [thornkeeper(), "--data-dir", self.data.path, "--printer", printer.uri,
                 "--print", "rules"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, env=print_env())
            self.addCleanup(program.kill)
            # The program and the helper it reaped, processor time together.
            _pid, status, usage = wait_until(
                lambda: (reaped := os.wait4(program.pid, os.WNOHANG))[0] and reaped, 40,
                "the program did not end", pause=0.05)
            program.returncode = os.waitstatus_to_exitcode(status)
            took = time.monotonic() - started
            err = program.stderr.read().decode()
            result = subprocess.CompletedProcess([], program.returncode, "", err)
            self.assertFailed(result, 25)
            self.assertIn(f"the printer at {printer.uri} sent a reply without end", err)
            self.assertLess(took, 30)
            self.assertLess(usage.ru_utime + usage.ru_stime, 5)

    def test_garbage_is_printer_trouble_at_once(self):
        with badprinters.GarbagePrinter() as printer:
            result, took = self.timed_print(printer.uri)
            self.assertFailed(result, 25)
            self.assertIn(f"the printer at {printer.uri}", result.stderr)
            self.assertLess(took, 10)

    def test_a_signal_ends_the_program_and_its_helper_at_once(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name), badprinters.EndlessHeaderPrinter() as printer:
                program = subprocess.Popen(
                    [thornkeeper(), "--data-dir", self.data.path, "--printer", printer.uri,
                     "--print", "rules"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.PIPE, env=print_env())
                self.addCleanup(program.kill)
                wait_until(lambda: printer.accepted, 10, "the helper did not connect")
                started = time.monotonic()
                program.send_signal(sig)
                program.wait(5)
                self.assertLess(time.monotonic() - started, 1.0)
                self.assertEqual(program.returncode, -sig)
                self.assertEqual(helpers_for(str(printer.port)), [])


class FreezingProxy(badprinters.ServerProxy):
    """Stands between the program and the print server and freezes the
    server once a document is on its way (a connection has carried `after`
    bytes from the program): from then on the queue takes nothing. Frozen
    from here, never by a test watching the spool, the document cannot be
    complete before the freeze."""

    def __init__(self, cups, after=256 * 1024):
        self.after = after
        self.frozen = threading.Event()
        super().__init__(cups)

    def watch(self, state, data, from_program):
        if from_program and state["taken"] >= self.after and not self.frozen.is_set():
            self.cups.freeze()
            self.frozen.set()
        return True


class QueueThatNeverPrintsTest(unittest.TestCase):
    """The print service takes the whole document into its spool whatever
    its printer does: a queue whose printer never reads holds no printout."""

    def test_the_printout_completes_at_once_and_the_job_waits_at_the_queue(self):
        cups = private_server(self, ())
        cups.add_queue_that_never_prints("never")
        data = DataDir.made_for(self, {"rules": big_sheet_text(4)}, instructions=False)
        started = time.monotonic()
        result = run_print(data, "rules", "never", print_env(cups.env()), timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stderr, r"\Athornkeeper: job never-\d+ sent to never: 1004 pages\n\Z")
        self.assertLess(time.monotonic() - started, 10)
        [(title, state)] = cups.jobs("all").values()
        self.assertIn(state, (3, 4, 5))  # pending or processing, not done
        cups.run("cancel", "-a", "never")


class MisbehavingPrinterScreenTest(unittest.TestCase):
    """In a terminal, S brings the title screen back within 1.5 s, whatever
    the printer does, and the terminal is given back as it was."""

    @classmethod
    def setUpClass(cls):
        require_tools()
        cls.data = DataDir.made_for(cls, {"rules": big_sheet_text(2)}, instructions=False)

    def stop_printout(self, printer, env=None):
        term = start_at_title(self, ["--data-dir", self.data.path, "--printer", printer],
                              settings=env)
        took = print_then_stop(term)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual([], term.restoration_faults())
        return took

    def test_s_stops_a_printer_that_never_answers_or_never_ends(self):
        printers = dict(no_answer_printers())
        endless = badprinters.EndlessHeaderPrinter()
        endless.printer, endless.env = endless.uri, {}
        printers["reply without end"] = endless
        for name, printer in printers.items():
            with self.subTest(name):
                self.addCleanup(printer.close)
                env = {key: printer.env[key] for key in ("CUPS_SERVER", "CUPS_ENCRYPTION")
                       if key in printer.env}
                self.assertLess(self.stop_printout(printer.printer, env), 1.5)
                if printer.printer:
                    self.assertEqual(helpers_for(printer.printer), [])

    def test_s_stops_a_print_queue_that_takes_nothing_and_the_job_is_cancelled(self):
        self.stop_a_queue_that_takes_nothing()

    def test_s_stops_two_copies_to_a_print_queue_that_takes_nothing(self):
        self.stop_a_queue_that_takes_nothing("--copies", "2")

    def stop_a_queue_that_takes_nothing(self, *options):
        cups = private_server(self)
        proxy = FreezingProxy(cups)
        self.addCleanup(proxy.close)
        term = start_at_title(self, ["--data-dir", self.data.path, "--printer", "raw", *options],
                              cups.env(CUPS_SERVER=f"127.0.0.1:{proxy.port}"))
        term.send_keys("r", "p")
        try:
            self.assertTrue(proxy.frozen.wait(20), "the document did not begin")
            time.sleep(0.5)
            started = time.monotonic()
            term.send_keys("s")
            wait_for_title(term, 5)
            self.assertLess(time.monotonic() - started, 1.5)
            # The screen does not wait for the helper, which cancels the
            # job and ends by itself, while the service still takes nothing.
            wait_until(lambda: not helpers_for(self.data.path), 2, "the helper stays",
                       lambda: f"helpers {helpers_for(self.data.path)}", pause=0.02)
        finally:
            cups.process.send_signal(signal.SIGCONT)
        [job] = cups.jobs("all")
        self.assertEqual(cups.final_state(job), 7, "cancelled")
        if "--copies" in options:
            self.assertEqual(cups.job_attributes(job).get("copies"), 2)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual([], term.restoration_faults())


class HelperOfTheSameBuildTest(unittest.TestCase):
    """A build folder inside the source tree has a folder of that tree where
    the installed helper would be: the build's own helper runs, not what
    lies there."""

    def test_the_helper_beside_the_program_runs_before_a_decoy_in_the_tree(self):
        own_helper = helper_beside(thornkeeper())
        self.assertTrue(os.access(own_helper, os.X_OK), own_helper)
        tree = tempfile.mkdtemp(prefix="tk-tree-")
        self.addCleanup(shutil.rmtree, tree, True)
        build = os.path.join(tree, "build")
        os.mkdir(build)
        shutil.copy(thornkeeper(), build)
        shutil.copy(own_helper, build)
        marker = os.path.join(tree, "decoy-ran")
        for installed in ("lib/games/thornkeeper", "lib/thornkeeper"):
            os.makedirs(os.path.join(tree, installed))
            decoy = os.path.join(tree, installed, HELPER)
            with open(decoy, "w") as f:
                f.write(f"#!/bin/sh\ntouch {marker}\nexit 1\n")
            os.chmod(decoy, 0o755)
        data = DataDir.made_for(self, {"rules": "One line.\n"})
        pdf = os.path.join(tree, "out.pdf")
        result = run_print(data, "rules", pdf, program=os.path.join(build, "thornkeeper"))
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertFalse(os.path.exists(marker), "the decoy ran")
        with open(pdf, "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")


if __name__ == "__main__":
    unittest.main()
