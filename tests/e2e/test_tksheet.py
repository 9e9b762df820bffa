"""The sheet tool as an author uses it: every problem in one run, standard
input and output, tabs and byte-order marks, what `info` tells, and an
output that is never left half written, however the tool ends.

The tool comes from TKSHEET_BIN and the encoded samples from
THORNKEEPER_SAMPLE; the sample sources are the repository's data/.
"""

import glob
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from fixtures import run_program, run_tksheet, sample_dir, tksheet

DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data")


class TempFolder(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class EncodeTellsEverythingInOneRun(TempFolder):
    def test_every_problem_with_its_place_character_and_advice(self):
        src = self.write("my.txt", "Ê and ü\n\tok ²\n“quoted”\n".encode())
        result = run_tksheet("encode", src, self.path("OUT"))
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(lines[0], f"{src}:1:1: 'Ê' (U+00CA) is not in code page 437; write E instead")
        # The tab stands for eight columns: ² is in column 12.
        self.assertTrue(lines[1].startswith(f"{src}:2:12: '²' (U+00B2, code 253) cannot be stored "
                                            "in column 12; it fits only in columns 2, 5, 8,"))
        self.assertTrue(lines[2].startswith(f"{src}:3:1: '“' (U+201C)"), lines[2])
        self.assertTrue(lines[3].startswith(f"{src}:3:8: '”' (U+201D)"), lines[3])
        self.assertEqual(lines[4], f"tksheet: {self.path('OUT')} not written")
        # Three of them name a replacement, which --substitute would store.
        self.assertEqual(lines[5], "tksheet: encode --substitute would store 3 suggested "
                                   "replacements; the other 1 must be fixed by hand")
        self.assertEqual(os.listdir(self.dir), ["my.txt"])

    def test_substitute_applies_the_replacements_it_suggests(self):
        typographic = "\u201cHold the line,\u201d she said \u2014 \u2018now\u2019\u2026\n"
        by_hand = "\"Hold the line,\" she said - 'now'...\n"
        src = self.write("typographic.txt", typographic.encode())
        fixed = self.write("fixed.txt", by_hand.encode())
        refused = run_tksheet("encode", src, self.path("REFUSED"))
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(refused.stderr.decode().splitlines()[-1],
                         "tksheet: encode --substitute would store the 6 suggested replacements")
        self.assertFalse(os.path.exists(self.path("REFUSED")))
        result = run_tksheet("encode", "--substitute", src, self.path("TKSUPT2"))
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (0, f"tksheet: {src}: 6 characters replaced\n"))
        self.assertEqual(run_tksheet("encode", fixed, self.path("BYHAND")).returncode, 0)
        self.assertEqual(self.read("TKSUPT2"), self.read("BYHAND"))
        # Only encode takes it.
        result = run_tksheet("decode", "--substitute", self.path("TKSUPT2"))
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--substitute is an option of tksheet encode", result.stderr)

    def test_a_long_list_ends_with_how_many_more(self):
        src = self.write("many.txt", ("€" * 30 + "\n").encode())
        lines = run_tksheet("encode", src, self.path("OUT")).stderr.decode().splitlines()
        self.assertEqual(len(lines), 23)
        self.assertEqual(lines[20], f"{src}: and 10 more problems (30 in all)")
        self.assertEqual(lines[22], "tksheet: encode --substitute would store the 30 suggested "
                                    "replacements")

    def test_malformed_utf8_is_refused_with_its_place(self):
        # An overlong form that was once stored as a page break.
        src = self.write("overlong.txt", b"line one\nab\xe0\x80\x8c\n")
        result = run_tksheet("encode", src, self.path("OUT"))
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"{src}:2:3: bytes E0 80 8C are an overlong form of U+000C",
                      result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("OUT")))

    def test_tabs_byte_order_mark_and_crlf(self):
        text = b"\xef\xbb\xbfName:\tTorvald\r\n12345678\tx\r\n"
        result = run_tksheet("encode", "-", "-", input=text)
        self.assertEqual(result.returncode, 0, result.stderr)
        back = run_tksheet("decode", "-", input=result.stdout)
        self.assertEqual(back.stdout, b"Name:   Torvald\n12345678        x\n")
        self.assertIn(b"multiple of 8", run_tksheet("encode", "--help").stdout)

    def test_dash_for_standard_input_and_output(self):
        sheet = run_tksheet("encode", "-", "-", input="╔═╗ café\n".encode()).stdout
        self.write("TKSUPT1", sheet)
        self.assertEqual(run_tksheet("decode", self.path("TKSUPT1")).stdout,
                         "╔═╗ café\n".encode())
        self.assertEqual(run_tksheet("decode", self.path("TKSUPT1"), "-").stdout,
                         "╔═╗ café\n".encode())
        self.assertEqual(run_tksheet("decode", self.path("TKSUPT1"),
                                     self.path("back.txt")).returncode, 0)
        self.assertEqual(self.read("back.txt"), "╔═╗ café\n".encode())
        self.assertEqual(run_tksheet("check", "-", input=sheet).returncode, 0)
        # A failing encode to standard output writes nothing there.
        failed = run_tksheet("encode", "-", "-", input=b"fine\nfine\n\xff")
        self.assertEqual((failed.returncode, failed.stdout), (1, b""))
        self.assertIn(b"<stdin>:3:1: byte FF", failed.stderr)

    def test_names_in_messages_cannot_act_on_the_terminal(self):
        result = run_tksheet("encode", self.path("no\x1b[2Jsuch"), self.path("OUT"))
        self.assertEqual(result.returncode, 1)
        self.assertNotIn(b"\x1b", result.stderr)
        self.assertIn(b"no\\x1B[2Jsuch", result.stderr)
        # A C1 control in UTF-8 (CSI), which a terminal obeys too, and a
        # byte that is not UTF-8.
        odd = os.fsencode(self.path("")) + b"no\xc2\x9b2Jsuch\xb5"
        result = run_tksheet("decode", odd)
        self.assertEqual(result.returncode, 1)
        self.assertNotIn(b"\xc2\x9b", result.stderr)
        self.assertIn(b"no\\xC2\\x9B2Jsuch\\xB5: No such file", result.stderr)


class CodesAPrinterDeviceObeys(TempFolder):
    """Codes 1 to 31 make a sound sheet, but a printer device that takes code
    page 437 obeys them: encode and info warn, with line and column."""

    TEXT = "Chant: \u266A la\nTab \u25CB, line \u25D9.\n"
    PLACES = [(1, 8, "\u266A (code 13) is the control CR"),
              (2, 5, "\u25CB (code 9) is the control HT"),
              (2, 13, "\u25D9 (code 10) is the control LF")]

    def assertWarned(self, lines, name):
        warned = [line for line in lines if "warning" in line]
        self.assertEqual(len(warned), len(self.PLACES), lines)
        for line, (row, column, what) in zip(warned, self.PLACES):
            self.assertTrue(line.startswith(f"{name}:{row}:{column}: warning: {what} to a printer "
                                            "device that takes code page 437"), line)

    def test_encode_and_info_warn_where_they_stand(self):
        src = self.write("chant.txt", self.TEXT.encode())
        sheet = self.path("TKSUPT1")
        result = run_tksheet("encode", src, sheet)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertWarned(result.stderr.decode().splitlines(), src)
        self.assertEqual(run_tksheet("decode", sheet).stdout.decode(), self.TEXT)
        for path in (sheet, src):
            with self.subTest(path):
                info = run_tksheet("info", path)
                self.assertEqual((info.returncode, info.stderr), (0, b""))
                self.assertWarned(info.stdout.decode().splitlines(), path)


class CheckTellsTheFirstFaults(TempFolder):
    def test_the_first_twenty_then_how_many_more(self):
        damaged = self.write("TKSUPT1", b"a\0" * 25)
        result = run_tksheet("check", damaged)
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 21, lines)
        self.assertTrue(lines[19].startswith(f"{damaged}: byte 40: stored byte 0"), lines[19])
        self.assertEqual(lines[20], f"{damaged}: and 5 more faults (25 in all)")

    def test_a_file_of_nothing_but_faults_gives_a_short_report(self):
        zeros = self.path("zeros")
        with open(zeros, "wb") as f:
            f.truncate(200 << 20)
        result = run_tksheet("check", zeros, "-", input=b"a\0" * 20)
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 41, lines[:3])
        self.assertRegex(lines[20], rf"^{zeros}: and \d+ more faults; stopped reading there, "
                                    r"after \d+ faults$")
        self.assertEqual(lines[21], "<stdin>: byte 2: stored byte 0 is below the offset 1 of "
                                    "phase 2")
        # encode gives up on such a file too, and says after how many what.
        result = run_tksheet("encode", zeros, self.path("OUT"))
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 22, lines[:3])
        self.assertRegex(lines[20], rf"^{zeros}: and \d+ more problems; stopped reading there, "
                                    r"after \d+ problems$")
        self.assertFalse(os.path.exists(self.path("OUT")))
        # info, too, and tells no lines or pages of the part it read.
        result = run_tksheet("info", zeros)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertRegex(result.stderr.decode().splitlines()[-1],
                         rf"^{zeros}: and \d+ more problems; stopped reading there")


class InfoTellsHowASheetPrints(TempFolder):
    def test_every_sample_prints_without_a_warning(self):
        sources = sorted(glob.glob(os.path.join(DATA_DIR, "*.txt")))
        sheets = sorted(glob.glob(os.path.join(sample_dir(), "TKSUPT*")))
        self.assertEqual((len(sources), len(sheets)), (4, 4))
        for path in sources + sheets:
            result = run_tksheet("info", path)
            report = result.stdout.decode()
            self.assertEqual(result.returncode, 0, report)
            self.assertNotIn("warning", report + result.stderr.decode(), path)
        # The three forms each fit one sheet of paper.
        for name in ("character", "sequence", "universe"):
            report = run_tksheet("info", os.path.join(DATA_DIR, name + ".txt")).stdout.decode()
            self.assertIn("on paper: 1 page of up to 55 lines", report)

    def test_warns_of_a_form_that_spills_and_a_wide_line(self):
        text = "".join(f"line {n}\n" for n in range(1, 58)) + "x" * 90 + "\n"
        src = self.write("form.txt", text.encode())
        result = run_tksheet("info", src)
        report = result.stdout.decode().splitlines()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(report[0], f"{src} (text for a sheet): 58 lines, no stored page breaks")
        self.assertIn("on the screen: 3 pages of up to 22 lines; 1 line takes more than one row",
                      report[1])
        self.assertIn("on paper: 2 pages of up to 55 lines", report[2])
        self.assertIn("lines on each printed page: 55, 3", report[3])
        self.assertTrue(report[4].startswith(f"{src}:56: warning: printed page 2 holds only 3 "
                                             "lines (56 to 58)"), report[4])
        self.assertTrue(report[5].startswith(f"{src}:58: warning: line 58 is 90 columns wide"))
        # The same for the sheet file made from it.
        sheet = self.path("TKSUPT2")
        self.assertEqual(run_tksheet("encode", src, sheet).returncode, 0)
        as_sheet = run_tksheet("info", sheet).stdout.decode().splitlines()
        self.assertEqual(as_sheet[0], f"{sheet} (a sheet file): 58 lines, no stored page breaks")
        self.assertEqual([l.split(":", 1)[1] for l in as_sheet[4:]],
                         [l.split(":", 1)[1] for l in report[4:]])

    def test_pages_on_paper_as_the_pdf_and_pages_count_them(self):
        # A line of 10,000 columns folds into 76 lines of paper: two pages,
        # though the sheet has one line.
        os.mkdir(self.path("data"))
        sheet = self.path("data/TKSUPT1")
        self.assertEqual(run_tksheet("encode", self.write("wide.txt", b"x" * 10000 + b"\n"),
                                     sheet).returncode, 0)
        report = run_tksheet("info", sheet).stdout.decode()
        self.assertIn("on paper: 2 pages of up to 55 lines; 1 line is folded", report)
        self.assertIn("lines on each printed page: 55, 21", report)
        pdf = self.path("wide.pdf")
        printed = run_program("--data-dir", self.path("data"), "--print", "rules", "--printer", pdf)
        self.assertEqual(printed.returncode, 0, printed.stderr)
        pdfinfo = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, timeout=60)
        self.assertRegex(pdfinfo.stdout, r"\nPages: +2\n")
        for pages, status in (("2", 0), ("3", 2)):
            picked = run_program("--data-dir", self.path("data"), "--print", "rules", "--printer",
                                 "-", "--pages", pages)
            self.assertEqual(picked.returncode, status, picked.stderr)

    def test_check_of_a_text_says_it_is_no_sheet(self):
        # Else it passes as a sheet of one long line, its problems untold.
        src = self.write("my-form.txt", "Name: \u201cBramble\u201d\nStrength: 12\n".encode())
        result = run_tksheet("check", src)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         f'tksheet check: {src} is text, not a sheet file; "tksheet info {src}" '
                         "tells whether encode can store it\n")
        sheet = self.path("TKSUPT2")
        self.assertEqual(run_tksheet("encode", "--substitute", src, sheet).returncode, 0)
        self.assertEqual(run_tksheet("check", sheet).returncode, 0)
        # decode, too, which would give noise for it, and writes nothing.
        result = run_tksheet("decode", src, self.path("back.txt"))
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                         (1, b"", f"tksheet decode: {src} is text, not a sheet file: it reads as "
                                  "it is\n"))
        self.assertFalse(os.path.exists(self.path("back.txt")))
        self.assertEqual(run_tksheet("decode", sheet).stdout.decode(),
                         'Name: "Bramble"\nStrength: 12\n')

    def test_text_that_cannot_be_stored_is_reported_too(self):
        result = run_tksheet("info", self.write("bad.txt", "ok\n€\n".encode()))
        self.assertEqual(result.returncode, 1)
        self.assertIn(":2:1: '€' (U+20AC)", result.stderr.decode())
        self.assertTrue(result.stderr.decode().endswith(
            "tksheet: encode --substitute would store the suggested replacement\n"),
            result.stderr)
        self.assertIn("2 lines", result.stdout.decode())


class OutputIsNeverLeftHalfWritten(TempFolder):
    def start_encode(self, out):
        """An encode that keeps reading standard input until it is ended."""
        proc = subprocess.Popen([tksheet(), "encode", "-", out], stdin=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        chunk = b"Keep the Wall, and the Wall will keep you.\n" * 4096
        for _ in range(64):
            proc.stdin.write(chunk)
        proc.stdin.flush()
        time.sleep(0.2)
        return proc

    def test_killed_midway_it_leaves_nothing_behind(self):
        signals = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
        # SIGKILL gives no time to remove anything: only a file without a
        # name until it is complete survives it, where the file system has
        # such files.
        try:
            os.close(os.open(self.dir, os.O_TMPFILE | os.O_WRONLY))
            signals.append(signal.SIGKILL)
        except OSError:
            pass
        for sig in signals:
            for existing in (False, True):
                with self.subTest(signal=sig.name, existing=existing):
                    for name in os.listdir(self.dir):
                        os.remove(self.path(name))
                    if existing:
                        self.write("TKSUPT1", b"the old sheet")
                    proc = self.start_encode(self.path("TKSUPT1"))
                    proc.send_signal(sig)
                    proc.stdin.close()
                    self.assertEqual(proc.wait(timeout=30), -sig)
                    self.assertEqual(os.listdir(self.dir), ["TKSUPT1"] if existing else [])
                    if existing:
                        self.assertEqual(self.read("TKSUPT1"), b"the old sheet")

    def test_a_failure_keeps_the_old_sheet_and_a_success_replaces_it(self):
        self.write("TKSUPT1", b"the old sheet")
        bad = self.write("bad.txt", b"\xe2\x82\xac\n")
        self.assertEqual(run_tksheet("encode", bad, self.path("TKSUPT1")).returncode, 1)
        self.assertEqual(self.read("TKSUPT1"), b"the old sheet")
        good = self.write("good.txt", b"new\n")
        self.assertEqual(run_tksheet("encode", good, self.path("TKSUPT1")).returncode, 0)
        self.assertEqual(run_tksheet("decode", self.path("TKSUPT1")).stdout, b"new\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["TKSUPT1", "bad.txt", "good.txt"])
        self.assertEqual(os.stat(self.path("TKSUPT1")).st_mode & 0o777, 0o666 & ~current_umask())

    def test_a_destination_that_cannot_be_written(self):
        good = self.write("good.txt", b"text\n")
        for out, reason in ((self.path("missing/TKSUPT1"), "No such file or directory"),
                            (self.path("TKSUPT1") + "/", "Is a directory"),
                            (self.dir, "Is a directory")):
            result = run_tksheet("encode", good, out)
            self.assertEqual(result.returncode, 1, out)
            self.assertIn(f"tksheet: cannot write {out}: {reason}", result.stderr.decode())
        self.assertEqual(os.listdir(self.dir), ["good.txt"])

    def test_a_fifo_or_a_link_is_written_through_not_replaced(self):
        sheet = run_tksheet("encode", self.write("good.txt", b"text\n"), "-").stdout
        self.write("TKSUPT1", sheet)
        # A FIFO (as a device such as /dev/null would be) gets the text and stays what it was.
        os.mkfifo(self.path("fifo"))
        reader = subprocess.Popen(["cat", self.path("fifo")], stdout=subprocess.PIPE)
        self.assertEqual(run_tksheet("decode", self.path("TKSUPT1"),
                                     self.path("fifo")).returncode, 0)
        self.assertEqual(reader.communicate(timeout=30)[0], b"text\n")
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("fifo")).st_mode))
        # Through a link, the file it names is replaced and the link stays.
        self.write("target.txt", b"old")
        os.symlink("target.txt", self.path("link"))
        self.assertEqual(run_tksheet("decode", self.path("TKSUPT1"),
                                     self.path("link")).returncode, 0)
        self.assertTrue(os.path.islink(self.path("link")))
        self.assertEqual(self.read("target.txt"), b"text\n")
        # /dev/stdout is the tool's own output, here a file opened to append.
        self.write("log", b"old\n")
        with open(self.path("log"), "ab") as log:
            run_tksheet("decode", self.path("TKSUPT1"), "/dev/stdout", stdout=log, check=True)
        self.assertEqual(self.read("log"), b"old\ntext\n")
        self.assertTrue(os.path.islink("/dev/stdout"))

    def test_memory_stays_bounded_on_any_input(self):
        # 64 MiB of text, and endless zero bytes: the tool's peak memory stays
        # far below either, and it gives up on the zeros by itself.
        big = self.write("big.txt", b"x" * (1 << 20) + (b"line\n" * (13 << 20)))
        probe = ("import resource, subprocess, sys\n"
                 "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, "
                 "stderr=subprocess.DEVNULL, timeout=120)\n"
                 "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
        for args in (["encode", big, self.path("OUT")], ["decode", self.path("OUT"), "-"],
                     ["info", big], ["check", big], ["encode", "/dev/zero", self.path("Z")],
                     ["info", "/dev/zero"]):
            peak_kib = int(subprocess.run([sys.executable, "-c", probe, tksheet()] + args,
                                          capture_output=True, timeout=180).stdout)
            self.assertLess(peak_kib, 24 << 10, args)
        self.assertFalse(os.path.exists(self.path("Z")))


class InputIsNeverItsOwnOutput(TempFolder):
    def test_the_same_file_as_source_and_output_is_refused_and_kept(self):
        text = b"Name:\nClass:\n"
        self.write("form.txt", text)
        sheet = run_tksheet("encode", self.path("form.txt"), "-").stdout
        self.write("TKSUPT2", sheet)
        os.symlink("form.txt", self.path("link.txt"))
        cases = [("encode", "form.txt", "form.txt"), ("encode", "link.txt", "form.txt"),
                 ("decode", "TKSUPT2", "TKSUPT2")]
        for command, src, out in cases:
            with self.subTest(command=command, src=src, out=out):
                result = run_tksheet(command, self.path(src), self.path(out))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 f"tksheet {command}: {self.path(src)} and {self.path(out)} "
                                 "are the same file\n")
                self.assertEqual(self.read("form.txt"), text)
                self.assertEqual(self.read("TKSUPT2"), sheet)

    def test_standard_output_into_the_input_is_refused_and_kept(self):
        """`tksheet decode S >> S` would read its own output until the disk
        is full: refused, standard input and /dev/stdout included. Bounded
        by a file-size limit and a timeout, should the refusal be gone."""
        text = b"Name:\nClass:\n"
        self.write("form.txt", text)
        sheet = self.write("TKSUPT3", run_tksheet("encode", self.path("form.txt"), "-").stdout)
        original = self.read("TKSUPT3")
        form = self.path("form.txt")
        stdout = "standard output"
        # command, its files, the two names in the message, standard input,
        # the file standard output is appended to
        cases = [("decode", [sheet], sheet, stdout, None, sheet),
                 ("decode", [sheet, "-"], sheet, stdout, None, sheet),
                 ("decode", [sheet, "/dev/stdout"], sheet, "/dev/stdout", None, sheet),
                 ("decode", ["-"], "<stdin>", stdout, sheet, sheet),
                 ("encode", [form, "-"], form, stdout, None, form)]
        for command, args, src, out, given, appended in cases:
            with self.subTest(command=command, args=args), open(appended, "ab") as into, \
                    open(given or os.devnull, "rb") as stdin:
                result = subprocess.run(
                    [tksheet(), command, *args], stdin=stdin, stdout=into,
                    stderr=subprocess.PIPE, timeout=30, preexec_fn=limit_file_size(1 << 20))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 f"tksheet {command}: {src} and {out} are the same file\n")
            self.assertEqual(self.read("TKSUPT3"), original)
            self.assertEqual(self.read("form.txt"), text)


class EveryOutputFailsWhenItCannotBeWritten(TempFolder):
    def test_a_full_standard_output_is_status_1_and_a_message(self):
        text = self.write("form.txt", b"Name:\nClass:\n")
        sheet = self.write("TKSUPT2", run_tksheet("encode", text, "-").stdout)
        # Zero bytes break the rules at every position: far more report than
        # one buffer holds, so the write fails midway, not only at the end.
        damaged = self.write("damaged", bytes(2000))
        for args in (["info", text], ["info", sheet], ["check", damaged], ["decode", sheet],
                     ["decode", sheet, "-"], ["encode", text, "-"], ["--help"], ["--version"],
                     ["info", "--help"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                result = run_tksheet(*args, stdout=full)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr.decode(),
                                 r"tksheet: cannot write to standard output: "
                                 r"No space left on device\n")

    def test_a_full_disk_under_a_named_output_is_status_1_and_keeps_the_old_file(self):
        """A write that fails part way (here a file-size limit, as a full disk
        gives it) is a failure, and the old file stays: the truncated one
        never takes its place."""
        text = self.write("big.txt", b"Keep the Wall, and the Wall will keep you.\n" * 40000)
        sheet = self.write("TKSUPT1", run_tksheet("encode", text, "-").stdout)
        # The limit's signal as the shell leaves it (ending the tool unless
        # the tool ignores it), and ignored already.
        for command, src, ignored in (("decode", sheet, True), ("encode", text, True),
                                      ("decode", sheet, False), ("encode", text, False)):
            with self.subTest(command=command, ignored=ignored):
                old = self.write("OUT", b"the old file")
                result = subprocess.run([tksheet(), command, src, old], capture_output=True,
                                        timeout=60,
                                        preexec_fn=limit_file_size(256 << 10, ignored))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 f"tksheet: cannot write {old}: File too large\n")
                self.assertEqual(self.read("OUT"), b"the old file")
                self.assertEqual(sorted(os.listdir(self.dir)), ["OUT", "TKSUPT1", "big.txt"])


def limit_file_size(size, ignored=True):
    """For preexec_fn: files of the child no larger than `size`, a write past
    it failing (as on a full disk) instead of ending the child; `ignored`
    False leaves the signal that ends it to the child to ignore."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignored else signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


class TheSwitchChoosesEachBlockLoop(TempFolder):
    """THORNKEEPER_VECTOR set in the tool's environment, for each value: the
    loop it names runs where the processor has it, and every loop decodes a
    sheet of every kind of line to the same text."""

    def loops(self, vector=None):
        env = {k: v for k, v in os.environ.items() if k != "THORNKEEPER_VECTOR"}
        if vector is not None:
            env["THORNKEEPER_VECTOR"] = vector
        line = subprocess.run([tksheet(), "--version"], capture_output=True, check=True, env=env,
                              timeout=60).stdout.decode().splitlines()[1]
        prefix, _, rest = line.partition(" (of ")
        self.assertTrue(prefix.startswith("block loop: "), line)
        return prefix[len("block loop: "):], rest.rstrip(")").split()

    def test_each_value_names_its_loop_and_every_loop_decodes_alike(self):
        best, runnable = self.loops()
        self.assertEqual(runnable[0], "baseline")
        self.assertEqual(best, "avx3_dl" if "avx3_dl" in runnable
                         else "vbmi2" if "vbmi2" in runnable else "baseline")
        lines = ["plain words", "", "ünïcödé àçcents", "┌──────┐", "║ ░░▒▒ ║", "☺ ♥ ⌂ §",
                 "x" * 130, "\f"]
        text = "\n".join(lines[i % len(lines)] + " " * (i % 7) for i in range(4000)) + "\n"
        source = self.write("mixed.txt", text.encode())
        sheet = self.path("SHEET")
        self.assertEqual(run_tksheet("encode", source, sheet).returncode, 0)
        for vector in runnable + ["", "no-such-loop"]:
            with self.subTest(vector=vector):
                ran, _ = self.loops(vector)
                self.assertEqual(ran, vector if vector in runnable else best)
                env = dict(os.environ, THORNKEEPER_VECTOR=vector)
                decoded = subprocess.run([tksheet(), "decode", sheet], capture_output=True,
                                         env=env, timeout=60)
                self.assertEqual(decoded.returncode, 0)
                self.assertEqual(decoded.stdout.decode(), text.replace("\n\f", "\n\f"))


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main()
