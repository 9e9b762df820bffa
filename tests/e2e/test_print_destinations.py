"""Printing to files, character devices and commands: the bytes of a
printout, appending, the character set, and refusals."""

import os
import resource
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from fixtures import (CRLF, FF, MARGIN, SMALL_LINES, DataDir, PrintAssertions, as_user,
                      big_sheet_text, instructions_printout, print_env, run_print, sheet_printout,
                      thornkeeper)
from tmuxterm import PtyLine


class DestinationTestCase(PrintAssertions, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.data = DataDir.made_for(cls, {"rules": SMALL_LINES, "character": big_sheet_text(8)})

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tk-print-out-")
        os.chmod(self.dir, 0o755)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class FileDestinationTest(DestinationTestCase):

    def test_printout_layout(self):
        lines = [f"Line {n}" for n in range(1, 57)]
        long_line = "".join(chr(ord("a") + n % 26) for n in range(140))
        cases = [
            ("small sheet", "\n".join(SMALL_LINES) + "\n", sheet_printout(SMALL_LINES)),
            # Line 56 is the first of page 2, which begins with the line end
            # sent with the form feed.
            ("56 lines", "\n".join(lines) + "\n",
             b"".join(MARGIN + line.encode() + CRLF for line in lines[:55])
             + FF + CRLF + MARGIN + b"Line 56" + CRLF + MARGIN + FF + CRLF),
            # Text after a stored page break starts its page without margin.
            ("stored page break", "A\fB\nC\n",
             MARGIN + b"A" + FF + CRLF + b"B" + CRLF + MARGIN + b"C" + CRLF + MARGIN + FF + CRLF),
            # The printer line is 132 characters, margin included; the fold is
            # no new line, so no margin follows it.
            ("line over 132", long_line + "\n",
             MARGIN + long_line[:129].encode() + CRLF + long_line[129:].encode() + CRLF
             + MARGIN + FF + CRLF),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                data = DataDir.made_for(self, {"universe": text}, instructions=False)
                self.assertPrinted(run_print(data, "universe", self.path(name)))
                self.assertEqual(self.read(name), expected)

    def test_file_is_created_then_appended_to(self):
        one = sheet_printout(SMALL_LINES)
        with self.subTest("created, from a relative path"):
            self.assertPrinted(run_print(self.data, "rules", "./new.prn", cwd=self.dir))
            self.assertEqual(self.read("new.prn"), one)
        with self.subTest("appended, named by THORNKEEPER_PRINTER"):
            with open(self.path("old.prn"), "wb") as f:
                f.write(b"earlier printout\n")
            env = print_env(THORNKEEPER_PRINTER=self.path("old.prn"))
            for _ in range(2):
                self.assertPrinted(run_print(self.data, "rules", env=env))
            self.assertEqual(self.read("old.prn"), b"earlier printout\n" + one + one)

    def test_refusals(self):
        read_only = self.path("read-only.prn")
        with open(read_only, "wb") as f:
            f.write(b"kept")
        os.chmod(read_only, 0o444)
        cases = [
            ("missing folder", self.path("missing/out.prn"), "no such folder"),
            ("folder", self.dir, "Is a directory"),
            ("full device", "/dev/full", "No space left on device"),
            ("read-only file", read_only, "Permission denied"),
        ]
        for name, printer, detail in cases:
            with self.subTest(name):
                self.assertPrinterFailure(run_print(self.data, "rules", printer, **as_user()),
                                          detail)
        self.assertEqual(os.listdir(self.dir), ["read-only.prn"])
        self.assertEqual(self.read("read-only.prn"), b"kept")

    def test_a_file_that_the_printout_reads_is_refused_and_kept(self):
        data = DataDir.made_for(self, {"rules": "rules\n", "sequence": "sequence\n"})
        names = ("TKSUPT1", "TKSUPT3", "INSTRUCT.DOC", "CATALOG")
        kept = {name: data.read(name) for name in names}
        os.symlink(data.file("TKSUPT3"), self.path("sheet.txt"))
        os.symlink(data.file("CATALOG"), self.path("catalog.txt"))
        here = {"cwd": data.path}
        cases = [
            ("the sheet", "sequence", "./TKSUPT3", here, "./TKSUPT3 is TKSUPT3, the sheet"),
            ("through a link", "sequence", self.path("sheet.txt"), {},
             f"{self.path('sheet.txt')} is TKSUPT3, the sheet being printed"),
            ("INSTRUCT.DOC", "instructions", data.file("INSTRUCT.DOC"), {},
             f"{data.file('INSTRUCT.DOC')} is INSTRUCT.DOC, an instruction file being printed"),
            # The rules would go first, into CATALOG, read only after them.
            ("a later part's file", "rules,instructions", self.path("catalog.txt"), {},
             "is CATALOG, an instruction file"),
        ]
        for name, what, printer, popen, detail in cases:
            with self.subTest(name):
                result = run_print(data, what, printer, **popen)
                self.assertPrinterFailure(result, detail)
                self.assertIn("error 54 at location 51.", result.stderr)
                for file, text in kept.items():
                    self.assertEqual(data.read(file), text, file)
        with self.subTest("a sheet of the current folder that the data folder's stands before"):
            # The current folder is a data folder too: its own sheet is kept.
            with open(self.path("TKSUPT3"), "w") as f:
                f.write("my own sheet")
            result = run_print(data, "sequence", "./TKSUPT3", cwd=self.dir)
            self.assertPrinterFailure(result, "./TKSUPT3 is TKSUPT3")
            self.assertEqual(self.read("TKSUPT3"), b"my own sheet")
        with self.subTest("a file of another name beside it takes the printout"):
            self.assertPrinted(run_print(data, "sequence", "./printout.txt", cwd=self.dir))
            self.assertEqual(self.read("printout.txt"), sheet_printout(["sequence"]))
        with self.subTest("a PDF named after the sheet"):
            env = print_env(PAPERCONF="/nonexistent")
            self.assertPrinted(run_print(data, "sequence", "TKSUPT3.pdf", env, cwd=data.path))
            self.assertEqual(data.read("TKSUPT3.pdf")[:5], b"%PDF-")
        self.assertEqual(data.read("TKSUPT3"), kept["TKSUPT3"])

    def test_no_route_leads_into_the_programs_own_files(self):
        """Every route from a printout into a data file of the data folder is
        refused before anything is written, and every data file stays byte
        for byte as it was: a name, a link, a PDF link (also through two
        links), standard output redirected into a sheet, a data file the
        printout does not read, and a link swapped while printouts run."""
        data = DataDir({"rules": "rules\n", "character": "character\n",
                        "sequence": "sequence\n", "universe": "universe\n"})
        self.addCleanup(data.cleanup)
        names = ("TKSUPT1", "TKSUPT2", "TKSUPT3", "TKSUPT4", "INSTRUCT.DOC", "CATALOG")
        kept = {name: data.read(name) for name in names}
        os.symlink(data.file("TKSUPT1"), self.path("r.txt"))
        os.symlink(data.file("TKSUPT1"), self.path("r.pdf"))
        os.symlink(self.path("r.pdf"), self.path("twice.pdf"))
        pdf_env = print_env(PAPERCONF="/nonexistent")
        cases = [
            ("a name", "rules", data.file("TKSUPT1"), None, "is TKSUPT1, the sheet being printed"),
            ("a link", "rules", self.path("r.txt"), None, "is TKSUPT1, the sheet being printed"),
            ("another data file", "rules", data.file("TKSUPT2"), None,
             "is TKSUPT2, one of the program's data files"),
            ("a PDF link", "rules", self.path("r.pdf"), pdf_env,
             "is TKSUPT1, one of the program's data files"),
            ("a PDF through two links", "sequence", self.path("twice.pdf"), pdf_env,
             "is TKSUPT1, one of the program's data files"),
        ]
        for name, what, printer, env, detail in cases:
            with self.subTest(name):
                result = run_print(data, what, printer, env)
                self.assertPrinterFailure(result, f"{printer} {detail}")
                self.assertIn("error 54 at location 51.", result.stderr)
        with self.subTest("standard output redirected into a sheet"):
            with open(data.file("TKSUPT3"), "ab") as sheet:
                result = subprocess.run(
                    [thornkeeper(), "--data-dir", data.path, "--printer", "-", "--print", "rules"],
                    stdin=subprocess.DEVNULL, stdout=sheet, stderr=subprocess.PIPE, text=True,
                    env=print_env(), timeout=60)
            self.assertEqual(result.returncode, 1)
            self.assertIn("standard output is TKSUPT3, one of the program's data files; "
                          "error 54 at location 51.", result.stderr)
        for file, text in kept.items():
            self.assertEqual(data.read(file), text, file)
        self.assertEqual(sorted(os.listdir(self.dir)), ["r.pdf", "r.txt", "twice.pdf"])

    def test_a_link_swapped_while_printouts_run_never_leads_into_a_sheet(self):
        """A link that another process keeps turning between the sheet and a
        harmless file while printouts run (a race, bounded in runs): each
        printout goes into the harmless file or is refused, checked on the
        file it opened; the sheet never takes one."""
        data = DataDir({"rules": "rules\n"})
        self.addCleanup(data.cleanup)
        sheet = data.read("TKSUPT1")
        harmless = self.path("harmless.txt")
        link = self.path("printer.txt")
        open(harmless, "wb").close()
        os.symlink(harmless, link)
        flipper = subprocess.Popen(
            [sys.executable, "-c",
             "import os, sys\n"
             "link, targets = sys.argv[1], sys.argv[2:]\n"
             "n = 0\n"
             "while True:\n"
             "    os.symlink(targets[n % 2], link + '.new')\n"
             "    os.replace(link + '.new', link)\n"
             "    n += 1\n",
             link, data.file("TKSUPT1"), harmless])
        self.addCleanup(flipper.wait, 10)
        self.addCleanup(flipper.kill)
        outcomes = {"printed": 0, "refused": 0}
        deadline = time.monotonic() + 60
        for _ in range(150):
            if time.monotonic() > deadline:
                break
            result = run_print(data, "rules", link)
            if result.returncode == 0:
                outcomes["printed"] += 1
            else:
                self.assertIn("is TKSUPT1, ", result.stderr)
                self.assertIn("error 54 at location 51.", result.stderr)
                outcomes["refused"] += 1
            self.assertEqual(data.read("TKSUPT1"), sheet, outcomes)
        with open(harmless, "rb") as f:
            self.assertEqual(f.read(), sheet_printout(["rules"]) * outcomes["printed"])
        self.assertGreater(outcomes["printed"] + outcomes["refused"], 20, outcomes)

    def test_character_set(self):
        cases = [
            ("character device", None, "cp437"),
            ("character device", "utf-8", "utf-8"),
            ("file", None, "utf-8"),
            ("file", "cp437", "cp437"),
        ]
        for kind, setting, encoding in cases:
            with self.subTest(kind, THORNKEEPER_PRINTER_CHARSET=setting):
                env = print_env(**({"THORNKEEPER_PRINTER_CHARSET": setting} if setting else {}))
                if kind == "file":
                    self.assertPrinted(run_print(self.data, "rules", self.path(encoding), env))
                    printed = self.read(encoding)
                else:
                    printed = self.print_to_terminal(env)
                self.assertEqual(printed, sheet_printout(SMALL_LINES, encoding))
        with self.subTest("/dev/null"):
            self.assertPrinted(run_print(self.data, "rules", "/dev/null"))

    def test_codes_a_printer_obeys_are_glyphs_but_to_a_device(self):
        # Codes 13, 9 and 10 as the sheet's characters: in UTF-8 the glyphs,
        # which no printer takes for a carriage return, a tab or a line feed;
        # a device that takes code page 437 gets the codes.
        data = DataDir.made_for(self, {"rules": "\u266A\u25CB\u25D9 x\n"})
        self.assertPrinted(run_print(data, "rules", self.path("out.prn")))
        self.assertEqual(self.read("out.prn"),
                         MARGIN + "\u266A\u25CB\u25D9 x".encode() + CRLF + MARGIN + FF + CRLF)
        self.assertEqual(self.print_to_terminal(print_env(), data),
                         MARGIN + b"\r\t\n x" + CRLF + MARGIN + FF + CRLF)

    def test_the_users_own_terminal_is_refused(self):
        """A file or PDF printer that is the terminal the program runs in
        (/dev/tty, a link to it, its own name) is printer trouble, and not a
        byte reaches the screen; another terminal is a printer's line (the
        test above)."""
        line = PtyLine(raw=False)
        self.addCleanup(line.close)
        own = line.name
        os.symlink("/dev/tty", self.path("screen.txt"))
        os.symlink("/dev/tty", self.path("screen.pdf"))

        def in_its_own_session():
            # The terminal becomes the program's own, as a shell's is.
            os.setsid()
            os.close(os.open(own, os.O_RDWR))

        for printer in ("/dev/tty", self.path("screen.txt"), own, self.path("screen.pdf")):
            with self.subTest(printer):
                result = run_print(self.data, "rules", printer, print_env(PAPERCONF="/nonexistent"),
                                   preexec_fn=in_its_own_session)
                self.assertPrinterFailure(result, f"{printer} is the terminal, not a printer")
                self.assertIn("error 54 at location 51.", result.stderr)
                self.assertFalse(line.read(0.1), bytes(line.output))

    def print_to_terminal(self, env, data=None):
        """Prints to the slave side of a fresh pseudo-terminal, a character
        device like a line printer's, and gives what came out at the master."""
        # Raw, so that the terminal passes every byte as it is.
        line = PtyLine()
        self.addCleanup(line.close)
        program = subprocess.Popen(
            [thornkeeper(), "--data-dir", (data or self.data).path, "--printer", line.name,
             "--print", "rules"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.addCleanup(program.kill)
        try:
            printed = line.read_while_running(program, 30)
        except AssertionError:
            self.fail("the program did not end")
        program.stdout.close()
        self.addCleanup(program.stderr.close)
        self.assertEqual((program.returncode, program.stderr.read()), (0, b""))
        return printed


class CommandDestinationTest(DestinationTestCase):

    def test_command_reads_the_printout(self):
        command = '|tee printout.prn; printf %s "$THORNKEEPER_TITLE" > title.txt'
        result = run_print(self.data, "rules", command, cwd=self.dir)
        # The command's output must not land on the program's.
        self.assertPrinted(result)
        self.assertEqual(result.stdout, "")
        self.assertEqual(self.read("printout.prn"), sheet_printout(SMALL_LINES))
        self.assertEqual(self.read("title.txt"), b"Thornkeeper rules")

    def test_big_printout_arrives_whole(self):
        self.assertPrinted(run_print(self.data, "character", "|cat > piped.prn", cwd=self.dir))
        self.assertPrinted(run_print(self.data, "character", self.path("file.prn")))
        piped = self.read("piped.prn")
        self.assertGreater(len(piped), 8_000_000)
        self.assertTrue(piped == self.read("file.prn"), "the piped printout differs")

    def test_failures(self):
        cases = [
            # Goes away unread: what it left in the pipe was never printed.
            ("character", "|true", "true: ended before it had read the whole printout"),
            # Its status tells why it went away.
            ("character", "|exit 3",
             "exit 3: ended with status 3 before it had read the whole printout"),
            ("character", "|tk-no-such-printer-command",
             "tk-no-such-printer-command: ended with status 127 before it had read the whole"
             " printout"),
            ("rules", "|cat > /dev/null; exit 3", "exited with status 3"),
        ]
        for what, command, detail in cases:
            with self.subTest(command):
                self.assertPrinterFailure(run_print(self.data, what, command), detail)


def no_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class BatchSignalTest(DestinationTestCase):

    def test_a_signal_ends_a_batch_printout_as_it_ends_the_full_screen_program(self):
        # The printer takes nothing, so the printout is still under way when
        # the signal comes; the program ends killed by it, as the
        # full-screen program does, so a shell sees which signal it was.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT,
                    signal.SIGUSR1, signal.SIGALRM, signal.SIGXCPU):
            with self.subTest(signal=sig.name):
                # Standard error goes to a file: the command, still running,
                # would hold a pipe open after the program has ended.
                with open(self.path("stderr"), "w+b") as err:
                    proc = subprocess.Popen(
                        [thornkeeper(), "--data-dir", self.data.path, "--printer",
                         "|sleep 30", "--print", "character"],
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                        env=print_env(), start_new_session=True, preexec_fn=no_core_dumps)
                    self.addCleanup(subprocess.run, ["pkill", "-KILL", "-g", str(proc.pid)])
                    time.sleep(0.3)
                    started = time.monotonic()
                    proc.send_signal(sig)
                    proc.wait(timeout=5)
                    self.assertLess(time.monotonic() - started, 2)
                    err.seek(0)
                    message = err.read()
                self.assertEqual(-sig, proc.returncode, message)
                self.assertNotIn(b"error", message)


class InstructionsPrintoutTest(DestinationTestCase):
    """INSTRUCT.DOC, then CATALOG, each line ended by CR LF, and nothing
    else: no heading, separator or form feed."""

    def test_sample_files(self):
        self.assertPrinted(run_print(self.data, "instructions", self.path("out.prn")))
        printed = self.read("out.prn")
        self.assertEqual(printed, instructions_printout(self.data.read("INSTRUCT.DOC"),
                                                        self.data.read("CATALOG")))
        self.assertNotIn(FF, printed)

    def test_line_ends(self):
        data = DataDir.made_for(self, instructions=False)
        data.write("INSTRUCT.DOC", b"first\n\nlast, without line end")
        data.write("CATALOG", b"c1\r\nc2\r\n")
        self.assertPrinted(run_print(data, "instructions", self.path("out.prn")))
        self.assertEqual(self.read("out.prn"),
                         b"first\r\n\r\nlast, without line end\r\nc1\r\nc2\r\n")

    def test_either_character_set_to_either_kind_of_printer(self):
        # INSTRUCT.DOC as a PC-era disk holds it, CATALOG in UTF-8 with a
        # byte-order mark; a line of 140 light shades folds after 132.
        data = DataDir.made_for(self, instructions=False)
        shades = "\u2591" * 140
        data.write("INSTRUCT.DOC", (shades + "\r\nD\u00fcstermoor\r\n").encode("cp437"))
        data.write("CATALOG", "\ufeff\u00c5svald \u2554\u2550\u2557 \u20ac\n".encode("utf-8"))
        lines = [shades[:132], shades[132:], "D\u00fcstermoor", "\u00c5svald \u2554\u2550\u2557 "]
        for setting, encoding in (("utf-8", "utf-8"), ("cp437", "cp437")):
            with self.subTest(THORNKEEPER_PRINTER_CHARSET=setting):
                env = print_env(THORNKEEPER_PRINTER_CHARSET=setting)
                self.assertPrinted(run_print(data, "instructions", self.path(setting), env))
                # The euro sign is not in code page 437.
                last = "\u20ac" if encoding == "utf-8" else "?"
                expected = "\r\n".join(lines) + last + "\r\n"
                self.assertEqual(self.read(setting), expected.encode(encoding))


if __name__ == "__main__":
    unittest.main()
