"""Copies and job options (--copies, -o), and printing straight to a network
printer at its ipp:// address. The network printer is a second private print
server's queue, reached with no local print server running; what it received
and the job's attributes are read back from it."""

import os
import subprocess
import tempfile
import unittest

from cupsenv import private_server
from fixtures import (CRLF, SMALL_LINES, TITLES, TROUBLE, DataDir, PrintAssertions, free_port,
                      print_env, require_tools, run_program, sheet_printout, start_at_title,
                      thornkeeper, wait_for_title)

# The CR LF after the last form feed never goes to a print server.
SMALL_JOB = sheet_printout(SMALL_LINES)[:-len(CRLF)]


class PrintServiceOptionsTest(PrintAssertions, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.local = private_server(cls, ["raw"])
        cls.network = private_server(cls, ["net"])
        cls.data = DataDir.made_for(cls, {"rules": SMALL_LINES})

    def no_local_server(self):
        """Print clients here find no print service at all."""
        return print_env(self.local.env(CUPS_SERVER=f"127.0.0.1:{free_port()}"))

    def new_job(self, server, queue, before):
        jobs = server.wait_for_new_jobs(queue, before)
        self.assertEqual(len(jobs), 1, f"one job per printout, got {jobs}")
        [job] = jobs
        return job, server.wait_for_job_output(queue, job), server.job_attributes(job)

    def assertJob(self, attributes, copies, **options):
        self.assertEqual(attributes.get("job-name"), TITLES["rules"])
        self.assertEqual(attributes.get("copies", 1), copies)
        for name, value in options.items():
            self.assertEqual(attributes.get(name.replace("_", "-")), value, name)

    def test_copies_and_options_reach_the_print_service(self):
        before = set(self.local.job_ids("raw"))
        result = run_program("--data-dir", self.data.path, "--printer", "raw", "--copies", "3",
                             "-o", "media=A4", "-osides=two-sided-long-edge", "-o", "landscape",
                             "-o", "noprettyprint", "--print", "rules",
                             env=print_env(self.local.env()), text=True)
        self.assertPrinted(result)
        _, data, attributes = self.new_job(self.local, "raw", before)
        # The service makes the copies: the printout goes to it once.
        self.assertEqual(data, SMALL_JOB)
        # A name alone is on, with "no" before it off, as lp sends them.
        self.assertJob(attributes, 3, media="A4", sides="two-sided-long-edge", landscape=b"\x01",
                       prettyprint=b"\x00")

    def test_network_printer_without_a_local_print_server(self):
        ipp = self.network.printer_uri("net")
        for scheme_case, uri in [("ipp", ipp), ("ipps", "ipps" + ipp[3:])]:
            with self.subTest(scheme_case):
                before = set(self.network.job_ids("net"))
                result = run_program("--data-dir", self.data.path, "--printer", uri, "--copies=2",
                                     "-o", "media=na_letter_8.5x11in", "--print", "rules",
                                     env=self.no_local_server(), text=True)
                self.assertPrinted(result)
                _, data, attributes = self.new_job(self.network, "net", before)
                self.assertEqual(data, SMALL_JOB)
                self.assertJob(attributes, 2, media="na_letter_8.5x11in")

    def test_network_printer_that_is_not_there_is_printer_trouble(self):
        gone = f"ipp://127.0.0.1:{free_port()}/printers/net"
        result = run_program("--data-dir", self.data.path, "--printer", gone, "--print", "rules",
                             env=self.no_local_server(), text=True)
        self.assertPrinterFailure(result, f"the printer at {gone} refused the connection")
        missing = self.network.printer_uri("nosuchqueue")
        result = run_program("--data-dir", self.data.path, "--printer", missing, "--print", "rules",
                             env=self.no_local_server(), text=True)
        self.assertPrinterFailure(result, f"the printer at {missing}")

    def test_a_bare_name_is_a_queue_with_a_hint_for_files(self):
        for env in (print_env(self.local.env()), self.no_local_server()):
            result = run_program("--data-dir", self.data.path, "--printer", "printout.txt",
                                 "--print", "rules", env=env, text=True, cwd=self.data.path)
            self.assertPrinterFailure(result, "for a file, write ./printout.txt")
            self.assertFalse(os.path.exists(self.data.file("printout.txt")))
        # With no print service running, a name that does not look like a
        # file's gets no hint: it is plainly a queue.
        result = run_program("--data-dir", self.data.path, "--printer", "office", "--print",
                             "rules", env=self.no_local_server(), text=True)
        self.assertPrinterFailure(result, "is not running")
        self.assertNotIn("for a file", result.stderr)

    def test_copies_and_options_from_the_title_screen(self):
        require_tools()
        before = set(self.network.job_ids("net"))
        term = start_at_title(self, ["--data-dir", self.data.path, "--printer",
                                     self.network.printer_uri("net"), "--copies", "2",
                                     "-o", "sides=two-sided-short-edge"], self.no_local_server())
        term.send_keys("r", "p")
        _, data, attributes = self.new_job(self.network, "net", before)
        self.assertEqual(data, SMALL_JOB)
        self.assertJob(attributes, 2, sides="two-sided-short-edge")
        wait_for_title(term, 10)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        # A network printer that is not there: the printer-trouble screen.
        term = start_at_title(self, ["--data-dir", self.data.path, "--printer",
                                     f"ipp://127.0.0.1:{free_port()}/printers/net"],
                              self.no_local_server())
        term.send_keys("r", "p")
        term.wait_for_text(TROUBLE, row=1, timeout=10)


class LocalCopiesTest(PrintAssertions, unittest.TestCase):
    """A file, a command and standard output get the printout N times; job
    options are refused there before anything starts."""

    @classmethod
    def setUpClass(cls):
        cls.data = DataDir.made_for(cls, {"rules": SMALL_LINES})
        cls.printout = sheet_printout(SMALL_LINES)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tk-copies-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.dir])

    def batch(self, printer, *options, **kwargs):
        return run_program("--data-dir", self.data.path, "--printer", printer, *options,
                           "--print", "rules", env=print_env(), cwd=self.dir, **kwargs)

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def test_file_and_command_get_every_copy(self):
        for printer, name in [("./out.prn", "out.prn"), ("|cat > piped.prn", "piped.prn")]:
            with self.subTest(printer):
                result = self.batch(printer, "--copies", "3")
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                # One run of the command, which is not told to append.
                self.assertEqual(self.read(name), self.printout * 3)

    def test_standard_output_as_the_printer(self):
        result = self.batch("-", "--copies=2")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, self.printout * 2)
        # Into a pipe, as in: thornkeeper --print rules --printer - | lp
        shell = subprocess.run(
            f"{thornkeeper()} --data-dir {self.data.path} --print rules --printer - | wc -c",
            shell=True, capture_output=True, text=True, env=print_env(), timeout=60)
        self.assertEqual(shell.stdout.strip(), str(len(self.printout)))
        # The reader goes away: a printer failure, not death by SIGPIPE.
        shell = subprocess.run(
            f"{thornkeeper()} --data-dir {self.data.path} --print rules --printer - --copies 5000"
            " | head -c 1; echo \" ${PIPESTATUS[0]}\"",
            shell=True, executable="/bin/bash", capture_output=True, text=True, env=print_env(),
            timeout=60)
        self.assertTrue(shell.stdout.endswith(" 1\n"), shell.stdout + shell.stderr)
        self.assertIn("standard output", shell.stderr)

    def test_standard_output_needs_batch_mode(self):
        result = run_program("--data-dir", self.data.path, "--printer", "-", env=print_env(), text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--printer - needs --print", result.stderr)

    def test_job_options_are_refused_where_no_service_takes_them(self):
        for printer, words in [("./out.prn", '"./out.prn" is a file or device'),
                               ("|cat > piped.prn", "give the option to the command itself"),
                               ("-", "give the option to the program that reads it")]:
            with self.subTest(printer):
                result = self.batch(printer, "-o", "media=A4", text=True)
                self.assertEqual(result.returncode, 2)
                self.assertIn("-o media=A4 is for a print queue or an ipp:// printer", result.stderr)
                self.assertIn(words, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(os.listdir(self.dir), [])
        with self.subTest("the full-screen program refuses them too"):
            result = run_program("--data-dir", self.data.path, "--printer", "./out.prn", "-o",
                                 "sides=one-sided", env=print_env(), text=True, cwd=self.dir)
            self.assertEqual(result.returncode, 2)
            self.assertIn("-o sides=one-sided is for a print queue", result.stderr)

    def test_copies_from_the_title_screen(self):
        require_tools()
        term = start_at_title(self, ["--data-dir", self.data.path, "--printer", "./out.prn",
                                     "--copies", "2"], cwd=self.dir)
        term.send_keys("r", "p")
        term.wait_until(lambda: os.path.exists(os.path.join(self.dir, "out.prn")) and
                        self.read("out.prn") == self.printout * 2, 10, "two copies")
        wait_for_title(term, 10)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())


if __name__ == "__main__":
    unittest.main()
