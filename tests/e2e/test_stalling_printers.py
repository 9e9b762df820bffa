"""Printers that stall, linger or misbehave, with real processes: a command
that never reads, one that reads slowly and records when each byte came, one
that lingers after reading everything, a FIFO, two printouts into one file,
a command that talks on its standard error, a file-size limit. The screen is
read through tmux; batch printouts run as plain processes."""

import fcntl
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from fixtures import (FAILED, OUTPUT_CHOICE, STOP_HINT, TAGLINE, TOO_SMALL, TROUBLE, DataDir,
                      PrintAssertions, big_sheet_text, children, print_env, require_tools,
                      run_print, sheet_folder, sheet_printout, start_at_title, thornkeeper,
                      wait_for_title)
from tmuxterm import TmuxTerm

# Lines of 80 characters: a printed page is 55 of them, 4,678 bytes.
LINES = [f"Full line {n:05d} " + "y" * 64 for n in range(1, 1101)]
# What a stop may still let through: the pipe's 4 KiB, the rest of a line
# end and the eject, and one read of the recording reader.
AFTER_STOP = 4096 + 2 + 3 + 256

# Reads its standard input 256 bytes at a time, 50 reads a second at most,
# into the file it is given; beside it, FILE.log records after every read
# the time (CLOCK_MONOTONIC) and the bytes read so far.
SLOW_READER = r"""
import os, sys, time
out = open(sys.argv[1], "wb", buffering=0)
log = open(sys.argv[1] + ".log", "w", buffering=1)
total = 0
while True:
    data = os.read(0, 256)
    if not data:
        break
    out.write(data)
    total += len(data)
    log.write("%.6f %d\n" % (time.monotonic(), total))
    time.sleep(0.02)
"""

_folder = None


def setUpModule():
    global _folder
    require_tools()
    _folder = sheet_folder({"TKSUPT1": LINES, "TKSUPT2": ["one", "two", "three"],
                            # Fits a printer's 4 KiB pipe once, not twice.
                            "TKSUPT3": LINES[:40]}, prefix="tk-stall-")
    with open(os.path.join(_folder, "reader.py"), "w") as f:
        f.write(SLOW_READER)


FULL = sheet_printout(LINES)
SMALL = sheet_printout(["one", "two", "three"])


def page_starts(printout):
    """The offset at which each page begins, from page 1."""
    starts, at = [0], printout.find(b"\f\r\n")
    while at >= 0:
        starts.append(at + 3)
        at = printout.find(b"\f\r\n", at + 3)
    return starts


def read_log(path):
    """[(time, bytes so far)] of the recording reader."""
    try:
        with open(path) as f:
            return [(float(t), int(n)) for t, n in (line.split() for line in f if line.strip())]
    except FileNotFoundError:
        return []


def stalled_fifo(test, folder):
    """A FIFO in folder whose reader opens it and never reads."""
    fifo = os.path.join(folder, "fifo")
    os.mkfifo(fifo)
    reader = subprocess.Popen(["/bin/sh", "-c", 'exec 3<"$0"; exec sleep 60', fifo])
    test.addCleanup(reader.wait, 5)
    test.addCleanup(reader.kill)
    return fifo


def shown_page(screen):
    text = screen.row_text(22).strip()
    return int(text.split()[1]) if text.startswith("PAGE") else None


class StallingPrinterScreenTest(unittest.TestCase):
    """The full-screen program and printers that stall."""

    def start(self, printer, sheet="r", wrapper=None, options=()):
        """The program on the title screen, then the sheet chosen and P."""
        self.dir = tempfile.mkdtemp(dir=_folder)
        self.out = os.path.join(self.dir, "printed")
        printer = printer.replace("OUT", shlex.quote(self.out)).replace("DIR", self.dir)
        args = ["--data-dir", _folder, "--printer", printer, *options]
        term = start_at_title(self, args)
        term.send_keys(sheet, "p")
        return term

    def printed(self):
        with open(self.out, "rb") as f:
            return f.read()

    def test_a_command_that_never_reads_keeps_the_screen_live_and_stops_at_once(self):
        term = self.start("|exec sleep 30")
        term.wait_for_text(STOP_HINT, row=24)
        self.assertEqual(shown_page(term.wait_for_text("PAGE", row=22)), 1)
        # The terminal is served while the printer takes nothing.
        term.resize(60, 20)
        term.wait_for_text(TOO_SMALL, row=1)
        term.resize(80, 25)
        term.wait_for_text(STOP_HINT, row=24)
        sleeper = children(term.pid)
        started = time.monotonic()
        term.send_keys("s")
        wait_for_title(term, 2)
        self.assertLess(time.monotonic() - started, 1.0)
        # The command was left alone, not killed.
        self.assertEqual(len(sleeper), 1)
        self.assertEqual(children(term.pid), sleeper)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual([], term.restoration_faults())

    def test_two_copies_to_a_printer_that_stalls_stop_at_once(self):
        # The copies wait for the printer as the first copy does: in the
        # first copy (the rules sheet) or in the second (the sequence sheet,
        # whose first copy fits the pipe).
        for printer in ("|exec sleep 30", "FIFO"):
            for sheet in ("r", "s"):
                with self.subTest(printer=printer, sheet=sheet):
                    target = (stalled_fifo(self, tempfile.mkdtemp(dir=_folder))
                              if printer == "FIFO" else printer)
                    term = self.start(target, sheet=sheet, options=("--copies", "2"))
                    term.wait_for_text(STOP_HINT, row=24)
                    time.sleep(0.3)  # the pipe is full, and the program waits
                    self.assertIsNotNone(term.screen().find(STOP_HINT))
                    started = time.monotonic()
                    term.send_keys("s")
                    wait_for_title(term, 5)
                    self.assertLess(time.monotonic() - started, 1.5)
                    term.send_keys("q")
                    self.assertEqual(0, term.wait_exit())
                    self.assertEqual([], term.restoration_faults())
                    term.close()

    def test_picked_pages_and_copies_to_a_printer_that_stalls_end_at_once_on_ctrl_c(self):
        # --pages needs --print: there Ctrl-C is the stop.
        for printer in ("|exec sleep 30", "FIFO"):
            with self.subTest(printer=printer):
                target = (stalled_fifo(self, tempfile.mkdtemp(dir=_folder))
                          if printer == "FIFO" else printer)
                term = TmuxTerm(args=["--data-dir", _folder, "--print", "rules", "--pages",
                                      "2-3,5-", "--copies", "2", "--printer", target])
                self.addCleanup(term.close)
                term.start()
                time.sleep(0.5)
                self.assertTrue(term.running(), "the printout did not wait for the printer")
                started = time.monotonic()
                term.send_keys("C-c")
                term.wait_until(lambda: term.exit_status() is not None, 5, "Ctrl-C did not end it")
                self.assertLess(time.monotonic() - started, 1.5)
                self.assertEqual(128 + signal.SIGINT, term.wait_exit())
                self.assertEqual([], term.restoration_faults())
                term.close()

    def test_a_slow_reader_sees_the_page_shown_and_a_stop_within_a_page(self):
        term = self.start(f"|{shlex.quote(sys.executable)} DIR/../reader.py OUT")
        log = self.out + ".log"
        starts = page_starts(FULL)
        samples = 0

        def page_four_sampled():
            nonlocal samples
            screen = term.screen()
            got = read_log(log)
            page = shown_page(screen)
            if page is None or not got:
                return False
            taken = got[-1][1]
            # The destination has begun at least the page before the one shown.
            self.assertGreaterEqual(taken, starts[page - 2] if page >= 2 else 0,
                                    f"PAGE {page} shown with {taken} bytes taken")
            samples += 1
            return page >= 4
        term.wait_until(page_four_sampled, 120, "page 4 not shown")
        self.assertGreater(samples, 5)
        stopped_at = time.monotonic()
        term.send_keys("s")
        wait_for_title(term, 2)
        term.wait_until(lambda: b"\f\r\n" == self.printed()[-3:] and
                        len(self.printed()) == read_log(log)[-1][1], 10,
                        "the eject did not arrive")
        got = read_log(log)
        before = max([n for t, n in got if t <= stopped_at], default=0)
        data = self.printed()
        self.assertLessEqual(len(data) - before, AFTER_STOP)
        self.assertTrue(FULL.startswith(data[:-3]), "not a prefix of the printout")
        self.assertLess(len(data), len(FULL) // 2)

    def test_a_command_that_lingers_is_left_with_s(self):
        term = self.start("|cat > OUT; sleep 1.5", sheet="c")
        term.wait_until(lambda: os.path.exists(self.out) and self.printed() == SMALL, 5,
                        "the command did not read the printout")
        # The command has read everything and lingers: the printing screen
        # stays, and the keys typed now answer the wait alone.
        screen = term.wait_for_text(STOP_HINT, row=24)
        self.assertEqual(shown_page(screen), 1)
        term.send_keys("u")
        time.sleep(0.1)
        self.assertIsNotNone(term.screen().find(STOP_HINT))
        term.send_keys("s")
        wait_for_title(term, 2)
        # Neither key reaches the title screen as a choice.
        time.sleep(0.3)
        self.assertIsNone(term.screen().find(OUTPUT_CHOICE))
        self.assertIsNotNone(term.screen().find(TAGLINE))
        # Not killed, and reaped once it ends: no zombie stays behind.
        self.assertEqual([state for _, state in children(term.pid)], ["S"])
        term.wait_until(lambda: children(term.pid) == [], 5, "the command stayed behind")
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())

    def test_a_fifo_without_a_reader_is_waited_for_with_s_working(self):
        fifo = os.path.join(tempfile.mkdtemp(dir=_folder), "fifo")
        os.mkfifo(fifo)
        term = self.start(fifo, sheet="c")
        term.wait_for_text(STOP_HINT, row=24)
        term.wait_for_text("PAGE  1", row=22)
        term.send_keys("s")
        wait_for_title(term, 2)
        # Again, and this time a reader comes: the whole printout arrives,
        # and the program restarts.
        term.send_keys("c", "p")
        term.wait_for_text(STOP_HINT, row=24)
        with open(os.path.join(self.dir, "read"), "wb") as out:
            subprocess.run(["cat", fifo], stdout=out, timeout=10, check=True)
        with open(os.path.join(self.dir, "read"), "rb") as f:
            self.assertEqual(f.read(), SMALL)
        wait_for_title(term)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())

    def test_a_file_another_printout_holds_is_waited_for_with_s_working(self):
        target = os.path.join(tempfile.mkdtemp(dir=_folder), "printout.txt")
        with open(target, "wb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            term = self.start(target, sheet="c")
            term.wait_for_text(STOP_HINT, row=24)
            time.sleep(0.3)
            self.assertEqual(os.path.getsize(target), 0)
            term.send_keys("s")
            wait_for_title(term, 2)
            term.send_keys("c", "p")
            term.wait_for_text(STOP_HINT, row=24)
            fcntl.flock(held, fcntl.LOCK_UN)
        wait_for_title(term)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), SMALL)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())

    def test_a_commands_messages_never_reach_the_screen(self):
        # The words it writes are not in the command's own text, which the
        # cause on the trouble screen names.
        term = self.start("|echo printer on f''ire >&2; cat > /dev/null; exit 1", sheet="c")
        screen = term.wait_for_text(TROUBLE, row=1)
        screen = term.wait_for_text("exited with", row=7)
        self.assertNotIn(b"on fire", term.raw())
        for row in [6] + list(range(8, 26)):
            self.assertEqual(screen.row_text(row).strip(), "", f"row {row}")
        term.send_keys("x")
        wait_for_title(term)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        # Once the terminal is given back, the cause comes with the
        # command's own words, on a line of their own.
        shown, told = term.raw().split(b"thornkeeper: a printout failed: ")
        self.assertNotIn(b"on fire", shown)
        self.assertRegex(told, rb"exited with status 1; error 25 at location 53\.\r\n"
                               rb"printer on fire\r\n")

    def test_a_file_size_limit_is_printer_trouble(self):
        self.dir = tempfile.mkdtemp(dir=_folder)
        target = os.path.join(self.dir, "printout.txt")
        term = start_at_title(self, ["-c", 'ulimit -f 8 && exec "$0" "$@"', thornkeeper(),
                                     "--data-dir", _folder, "--printer", target],
                              program="/bin/sh")
        term.send_keys("r", "p")
        term.wait_for_text(TROUBLE, row=1)
        self.assertEqual(os.path.getsize(target), 8 * 512)
        term.send_keys("x")
        wait_for_title(term)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual([], term.restoration_faults())


class StallingPrinterBatchTest(PrintAssertions, unittest.TestCase):
    """--print and printers that stall or misbehave."""

    @classmethod
    def setUpClass(cls):
        cls.data = DataDir.made_for(cls, {
            "rules": big_sheet_text(4), "character": "one\ntwo\n",
            "sequence": big_sheet_text(4).replace("hedge", "HEDGE")})

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tk-stall-batch-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_a_command_that_ends_unread_fails_every_time(self):
        results = [None] * 40

        def run(i):
            results[i] = run_print(self.data, "character", "|true")
        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(results))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for result in results:
            self.assertPrinterFailure(result, "true: ended ")

    def test_a_commands_messages_go_with_the_failure(self):
        result = run_print(self.data, "character",
                           "|echo 'lpr: printer on fire' >&2; cat > /dev/null; exit 1")
        self.assertPrinterFailure(result, "exited with status 1")
        self.assertEqual(result.stderr.splitlines()[1:], ["lpr: printer on fire"])
        self.assertTrue(result.stderr.splitlines()[0].startswith(FAILED))

    def test_two_printouts_into_one_file_never_mix(self):
        target = self.path("shared.txt")
        both = [subprocess.Popen([thornkeeper(), "--data-dir", self.data.path, "--printer",
                                  target, "--print", what],
                                 stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, env=print_env())
                for what in ("rules", "sequence")]
        for p in both:
            p.communicate(timeout=60)
            self.assertEqual(p.returncode, 0)
        with open(target, "rb") as f:
            data = f.read()
        rules = sheet_printout_of(big_sheet_text(4))
        sequence = sheet_printout_of(big_sheet_text(4).replace("hedge", "HEDGE"))
        self.assertEqual(len(data), len(rules) + len(sequence))
        self.assertTrue(data in (rules + sequence, sequence + rules), "the printouts mixed")

    def test_a_fifo_is_waited_for_and_a_signal_ends_the_wait(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        program = subprocess.Popen([thornkeeper(), "--data-dir", self.data.path, "--printer",
                                    fifo, "--print", "character"],
                                   stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=print_env())
        self.addCleanup(program.kill)
        time.sleep(0.5)
        self.assertIsNone(program.poll(), "did not wait for a reader")
        started = time.monotonic()
        program.send_signal(signal.SIGTERM)
        program.communicate(timeout=5)
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertEqual(program.returncode, -signal.SIGTERM)  # ended by the signal itself
        # With a reader the printout goes through.
        program = subprocess.Popen([thornkeeper(), "--data-dir", self.data.path, "--printer",
                                    fifo, "--print", "character"],
                                   stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=print_env())
        time.sleep(0.2)
        got = subprocess.run(["cat", fifo], capture_output=True, timeout=10).stdout
        program.communicate(timeout=10)
        self.assertEqual(program.returncode, 0)
        self.assertEqual(got, sheet_printout(["one", "two"]))

    def test_a_file_size_limit_is_a_full_disk(self):
        target = self.path("limited.txt")
        result = subprocess.run(
            ["/bin/sh", "-c", 'ulimit -f 8 && exec "$0" "$@"', thornkeeper(), "--data-dir",
             self.data.path, "--printer", target, "--print", "rules"],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, env=print_env(),
            timeout=60)
        self.assertPrinterFailure(result, "File too large")
        self.assertIn("; error 61 at location 52.\n", result.stderr)
        self.assertEqual(os.path.getsize(target), 8 * 512)


def sheet_printout_of(text):
    return sheet_printout(text.rstrip("\n").split("\n"))


if __name__ == "__main__":
    unittest.main()
