"""Printing to PDF files, read back with poppler's tools: the pages and their
text against the text printout of the same sheet, paper, copies, document
information, box lines that join, stopped and failing printouts, and that
nothing half-written is ever left behind."""

import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from fixtures import (FAILED, LINES_PER_PAGE, TITLES, TROUBLE, DataDir, PrintAssertions, as_user,
                      print_env, require_tools, run_print, run_program, start_at_title, thornkeeper,
                      wait_for_title)

A4, LETTER, LEGAL = (595, 842), (612, 792), (612, 1008)
WHAT = ("rules", "character", "sequence", "universe", "instructions")


def setUpModule():
    for tool in ("pdfinfo", "pdftotext", "pdffonts", "pdftoppm"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(f"{tool} is not installed (package poppler-utils)")


def pdf_env(base=None, **settings):
    """The printing environment with no paper setting of the machine's."""
    env = print_env(base)
    env.pop("PAPERSIZE", None)
    env["PAPERCONF"] = "/nonexistent"
    env.update(settings)
    return env


def pdf_info(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    info = {}
    for line in out.splitlines():
        name, _, value = line.partition(":")
        info[name.strip()] = value.strip()
    width, _, rest = info["Page size"].partition(" x ")
    info["size"] = (round(float(width)), round(float(rest.split()[0])))
    info["pages"] = int(info["Pages"])
    return info


def normalised(line):
    return " ".join(line.split())


def pdf_pages(path):
    """Each page's lines as pdftotext gives them back, runs of blanks as one
    and blank lines left out."""
    text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", path, "-"], capture_output=True,
                          check=True).stdout.decode("utf-8")
    pages = text.split("\f")[:-1]
    return [[normalised(l) for l in page.split("\n") if normalised(l)] for page in pages]


def printout_pages(stream):
    """The pages of a text printout, as they lie on paper: a form feed ends a
    page (the line end after it is its own) and a page holds 55 lines."""
    segments = stream.decode("utf-8").split("\f")
    segments = [segments[0]] + [s[2:] if s.startswith("\r\n") else s for s in segments[1:]]
    if segments[-1] == "":
        segments.pop()
    pages = []
    for segment in segments:
        *lines, rest = segment.split("\r\n")
        if rest:
            lines.append(rest)
        chunks = [lines[i:i + LINES_PER_PAGE] for i in range(0, len(lines), LINES_PER_PAGE)]
        pages.extend(chunks or [[]])
    return [[normalised(l) for l in page if normalised(l)] for page in pages]


def fonts(path):
    out = subprocess.run(["pdffonts", path], capture_output=True, text=True, check=True).stdout
    return [line.split() for line in out.splitlines()[2:]]


class PdfTestCase(PrintAssertions, unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tk-pdf-")
        os.chmod(self.dir, 0o777)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def entries(self):
        return sorted(os.listdir(self.dir))

    def sample(self):
        return DataDir.made_for(self, instructions=False).add_sample()

    def print_both(self, data, what, **env):
        """The text printout and the PDF of the same thing."""
        text, pdf = self.path(what + ".prn"), self.path(what + ".pdf")
        for old in (text, pdf):
            if os.path.exists(old):
                os.remove(old)  # a text printout is appended to
        self.assertPrinted(run_print(data, what, text, env=pdf_env(**env)))
        self.assertPrinted(run_print(data, what, pdf, env=pdf_env(**env)))
        with open(text, "rb") as f:
            return f.read(), pdf

    def assertSamePages(self, stream, pdf):
        expected = printout_pages(stream)
        got = pdf_pages(pdf)
        self.assertEqual(len(got), len(expected))
        for number, (page, want) in enumerate(zip(got, expected), 1):
            self.assertEqual(page, want, f"page {number}")


class PdfPrintoutTest(PdfTestCase):

    def test_every_printout_gives_its_pages_and_text(self):
        data = self.sample()
        for what in WHAT:
            with self.subTest(what):
                stream, pdf = self.print_both(data, what)
                info = pdf_info(pdf)
                self.assertEqual(info["pages"], len(printout_pages(stream)))
                self.assertSamePages(stream, pdf)
                self.assertEqual(info["Title"], TITLES[what])
                self.assertRegex(info["Creator"], r"^thornkeeper \d")
                # A4 upright: sheets and instructions alike are written for
                # the screen's 80 columns.
                self.assertEqual(info["size"], A4)
                listed = fonts(pdf)
                self.assertTrue(listed)
                for name, *rest in listed:
                    self.assertRegex(name, r"^[A-Z]{6}\+DejaVuSansMono$")
                    self.assertEqual(rest[-5:-2], ["yes", "yes", "yes"], "embedded, subset, unicode")

    def test_pages_of_a_made_sheet(self):
        lines = [f"Line {n} \u2551 caf\u00e9 \u2592\u2593" for n in range(1, 121)]
        cases = [
            ("56 lines: the 56th starts page 2", "\n".join(lines[:56]) + "\n", 2),
            ("stored page breaks", "a\n\fb\n\f\fc\n", 4),
            ("a line longer than 132 is folded", "x" * 300 + "\n", 1),
            ("empty sheet", "", 1),
        ]
        for name, text, pages in cases:
            with self.subTest(name):
                data = DataDir.made_for(self, {"universe": text}, instructions=False)
                stream, pdf = self.print_both(data, "universe")
                self.assertEqual(pdf_info(pdf)["pages"], pages)
                self.assertSamePages(stream, pdf)

    def test_every_code_page_437_glyph_comes_back(self):
        # Codes 9, 10 and 13 come back as their glyphs, not as a tab and
        # line controls; 12 is a page break; 251 to 253 can be stored only
        # in some places of a line, and 254 in none.
        controls = ("\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642"
                    "\u2640\u266A\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC"
                    "\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC")
        glyphs = {code: controls[code - 1] for code in range(1, 32)}
        glyphs.update({code: chr(code) for code in range(33, 127)})
        glyphs[127] = "\u2302"
        glyphs.update({code: bytes([code]).decode("cp437") for code in range(128, 255)})
        every = "".join(glyphs[code] for code in sorted(glyphs)
                        if code not in (12, 251, 252, 253, 254))
        lines = [every[i:i + 32] for i in range(0, len(every), 32)]
        lines += [" " + glyphs[code] for code in (251, 252, 253)]
        data = DataDir.made_for(self, {"rules": "\n".join(lines) + "\n"}, instructions=False)
        self.assertPrinted(run_print(data, "rules", self.path("all.pdf"), env=pdf_env()))
        self.assertEqual(pdf_pages(self.path("all.pdf")),
                         [[normalised(line) for line in lines]])

    def test_printer_setting_and_a_bare_name(self):
        data = self.sample()
        env = pdf_env(THORNKEEPER_PRINTER=self.path("Sheet.PDF"))
        self.assertPrinted(run_print(data, "character", env=env))
        result = run_print(data, "rules", "rules.pdf", env=pdf_env(), cwd=self.dir)
        self.assertPrinted(result)
        self.assertEqual(self.entries(), ["Sheet.PDF", "rules.pdf"])
        self.assertEqual(pdf_info(self.path("Sheet.PDF"))["Title"], TITLES["character"])

    def test_paper(self):
        data = self.sample()
        with open(self.path("papersize"), "w") as f:
            f.write("# the system's paper\nlegal\n")
        with open(self.path("bogus"), "w") as f:
            f.write("quarto-ish\n")
        # A paper that cannot be had is said, and the system's is used.
        unknown = ('thornkeeper: PAPERSIZE="quarto-ish" names no paper size; the system\'s paper '
                   "(A4) is used\n")
        unknown_file = f'thornkeeper: {self.path("bogus")} names "quarto-ish", no paper size; A4 is used\n'
        cases = [
            ("no setting: A4", {}, A4, ""),
            ("PAPERSIZE", {"PAPERSIZE": "letter"}, LETTER, ""),
            ("/etc/papersize or PAPERCONF", {"PAPERCONF": self.path("papersize")}, LEGAL, ""),
            ("unknown system paper: A4", {"PAPERSIZE": "quarto-ish"}, A4, unknown),
            ("unknown paper in the file: A4", {"PAPERCONF": self.path("bogus")}, A4, unknown_file),
        ]
        for name, env, size, told in cases:
            with self.subTest(name):
                result = run_print(data, "rules", self.path("p.pdf"), env=pdf_env(**env))
                self.assertEqual((result.returncode, result.stderr), (0, told))
                self.assertEqual(pdf_info(self.path("p.pdf"))["size"], size)

    def test_the_same_printout_gives_the_same_bytes(self):
        data = self.sample()
        outputs = []
        for name in ("one.pdf", "two.pdf"):
            env = pdf_env(SOURCE_DATE_EPOCH="1700000000")
            self.assertPrinted(run_print(data, "universe", self.path(name), env=env))
            with open(self.path(name), "rb") as f:
                outputs.append(f.read())
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(pdf_info(self.path("one.pdf"))["CreationDate"],
                         "Tue Nov 14 22:13:20 2023 UTC")

    def test_a_vertical_box_line_is_unbroken(self):
        width, height = 60, 50
        frame = (["\u2554" + "\u2550" * width + "\u2557"]
                 + ["\u2551" + " " * width + "\u2551"] * height
                 + ["\u255a" + "\u2550" * width + "\u255d"])
        data = DataDir.made_for(self, {"rules": "\n".join(frame) + "\n"}, instructions=False)
        pdf = self.path("frame.pdf")
        self.assertPrinted(run_print(data, "rules", pdf, env=pdf_env()))
        # The renderer puts each glyph on a whole pixel row, so seams can
        # only be judged where a line is a whole number of pixels: the line
        # pitch comes from the text's own boxes.
        boxes = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"],
                               capture_output=True, text=True, check=True).stdout
        tops = sorted({float(y) for y in re.findall(r'yMin="([0-9.]+)"', boxes)})
        self.assertEqual(len(tops), height + 2)
        pitch = (tops[-1] - tops[0]) / (height + 1)
        dpi = 72 * round(pitch * 300 / 72) / pitch
        # The left third of the page, where the frame's left side stands.
        subprocess.run(["pdftoppm", "-r", f"{dpi:.6f}", "-aa", "no", "-aaVector", "no", "-gray",
                        "-f", "1", "-l", "1", "-x", "0", "-y", "0", "-W", str(int(dpi * 8.27 / 3)),
                        "-H", str(int(dpi * 11.7)), pdf, self.path("frame")], check=True)
        pixels, columns, rows = read_pgm(self.path("frame-1.pgm"))
        dark = [[pixels[y * columns + x] < 128 for x in range(columns)] for y in range(rows)]
        # The rows between the frame's top and bottom lines, where only the
        # 50 rows of the sides are drawn.
        across = [y for y in range(rows) if longest_run(dark[y]) > columns // 2]
        self.assertTrue(across, "no horizontal line found")
        middle = (across[0] + across[-1]) // 2
        top = max(y for y in across if y < middle) + 1
        bottom = min(y for y in across if y > middle) - 1
        self.assertGreater(bottom - top, 49 * pitch * dpi / 72)
        # The two strokes of the double line: columns dark all the way down.
        strokes = [x for x in range(columns) if all(dark[y][x] for y in range(top, bottom + 1))]
        groups = [x for x in strokes if x - 1 not in strokes]
        self.assertEqual(len(groups), 2, f"unbroken stroke columns: {strokes}")


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P5", fields[0]
    columns, rows = int(fields[1]), int(fields[2])
    return fields[4][:columns * rows], columns, rows


def longest_run(flags):
    best = run = 0
    for flag in flags:
        run = run + 1 if flag else 0
        best = max(best, run)
    return best


class PdfPrintOptionsTest(PdfTestCase):

    def run_with(self, data, what, *options, env=None):
        return run_program("--data-dir", data.path, "--printer", self.path("o.pdf"), *options,
                           "--print", what, env=env or pdf_env(), text=True)

    def test_media_option(self):
        data = self.sample()
        cases = [("A4", A4), ("Letter", LETTER), ("Legal", LEGAL), ("legal", LEGAL),
                 ("na_letter_8.5x11in", LETTER), ("iso_a4_210x297mm", A4)]
        for media, size in cases:
            with self.subTest(media):
                env = pdf_env(PAPERSIZE="letter" if size != LETTER else "a4")
                self.assertPrinted(self.run_with(data, "rules", "-o", f"media={media}", env=env))
                self.assertEqual(pdf_info(self.path("o.pdf"))["size"], size)

    def test_copies_follow_one_another_in_one_document(self):
        data = self.sample()
        stream, _ = self.print_both(data, "rules")
        self.assertPrinted(self.run_with(data, "rules", "--copies", "3"))
        once = printout_pages(stream)
        self.assertEqual(pdf_pages(self.path("o.pdf")), once * 3)

    def test_options_a_pdf_cannot_carry_out_are_refused(self):
        data = self.sample()
        # An option no PDF takes is refused before anything starts, as a
        # usage error; a paper size it does not know, when the printout opens.
        for option, status, detail in [("sides=two-sided-long-edge", 2, "takes only -o media=PAPER"),
                                       ("media=Postcard-ish", 1, "unknown paper size")]:
            with self.subTest(option):
                result = self.run_with(data, "rules", "-o", option)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(detail, result.stderr)
                self.assertEqual(self.entries(), [])


class PdfFailureTest(PdfTestCase):

    def setUp(self):
        super().setUp()
        self.data = self.sample()
        with open(self.path("kept.pdf"), "wb") as f:
            f.write(b"the earlier printout")

    def assertKept(self, *others):
        with open(self.path("kept.pdf"), "rb") as f:
            self.assertEqual(f.read(), b"the earlier printout")
        self.assertEqual(self.entries(), sorted(["kept.pdf", *others]))

    def test_failing_destinations(self):
        os.mkdir(self.path("locked"))
        os.chmod(self.path("locked"), 0o555)
        os.mkdir(self.path("folder.pdf"))
        with open(self.path("fonts.conf"), "w") as f:
            f.write("<?xml version='1.0'?><fontconfig><dir>/nonexistent</dir>"
                    "<cachedir>/nonexistent</cachedir></fontconfig>")
        cases = [
            ("missing folder", self.path("missing/out.pdf"), {}, "no such folder"),
            ("folder not writable", self.path("locked/out.pdf"), as_user(), "Permission denied"),
            ("file not writable", self.path("kept.pdf"), as_user(), "Permission denied"),
            ("a folder", self.path("folder.pdf"), {}, "Is a directory"),
            ("missing font", self.path("kept.pdf"),
             {"env": pdf_env(FONTCONFIG_FILE=self.path("fonts.conf"))},
             "the font DejaVu Sans Mono is missing (package fonts-dejavu-core)"),
        ]
        os.chmod(self.path("kept.pdf"), 0o444)
        for name, printer, popen, detail in cases:
            with self.subTest(name):
                result = run_print(self.data, "rules", printer, **{"env": pdf_env(), **popen})
                self.assertPrinterFailure(result, detail)
                self.assertIn(printer, result.stderr)
                self.assertKept("folder.pdf", "fonts.conf", "locked")
        self.assertEqual(os.listdir(self.path("locked")), [])

    def test_file_size_limit_leaves_the_old_file(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (8_000, 8_000))
        result = run_print(self.data, "rules", self.path("kept.pdf"), env=pdf_env(),
                           preexec_fn=limit)
        self.assertPrinterFailure(result, "kept.pdf: File too large")
        self.assertKept()

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "needs root and unshare")
    def test_full_disk_leaves_the_old_file(self):
        # A small file system of its own, in a mount namespace of its own.
        disk = self.path("disk")
        os.mkdir(disk)
        script = ('mount -t tmpfs -o size=16k tmpfs "$1" && cp "$1/../kept.pdf" "$1/kept.pdf" '
                  '&& "$2" --data-dir "$3" --printer "$1/kept.pdf" --print rules; s=$?; '
                  'cat "$1/kept.pdf"; ls -A "$1"; exit $s')
        result = subprocess.run(["unshare", "--mount", "sh", "-c", script, "sh", disk,
                                 thornkeeper(), self.data.path], capture_output=True, text=True,
                                env=pdf_env(), timeout=60)
        if "mount:" in result.stderr:
            self.skipTest("tmpfs cannot be mounted here: " + result.stderr.strip())
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(FAILED, result.stderr)
        self.assertIn("kept.pdf: No space left on device", result.stderr)
        self.assertEqual(result.stdout, "the earlier printoutkept.pdf\n")

    def test_a_signal_leaves_neither_a_part_nor_a_temporary_file(self):
        big = DataDir.made_for(self, {"rules": ("A line of text \u2551 caf\u00e9 " * 4 + "\n")
                                          * 60000}, instructions=False)
        # The program's own handlers end the printout, and then the program
        # by the same signal; SIGKILL ends it where it stands.
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
            status = -sig
            with self.subTest(signal=sig.name):
                process = subprocess.Popen(
                    [thornkeeper(), "--data-dir", big.path, "--printer", self.path("kept.pdf"),
                     "--print", "rules"], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                    env=pdf_env())
                time.sleep(0.3)
                self.assertIsNone(process.poll(), "the printout ended before the signal")
                process.send_signal(sig)
                _, stderr = process.communicate(timeout=10)
                self.assertEqual(process.returncode, status, stderr)
                self.assertKept()


class InteractivePdfTest(PdfTestCase):

    @classmethod
    def setUpClass(cls):
        require_tools()

    def run_program(self, data, printer):
        return start_at_title(self, ["--data-dir", data.path, "--printer", printer], pdf_env())

    def test_printed_from_the_menu(self):
        data = self.sample()
        term = self.run_program(data, self.path("menu.pdf"))
        term.send_keys("c", "p")
        term.wait_until(lambda: os.path.exists(self.path("menu.pdf")), 10, "no PDF")
        wait_for_title(term, 10)
        stream, _ = self.print_both(data, "character")
        self.assertSamePages(stream, self.path("menu.pdf"))
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())

    def test_stopped_printout_is_a_complete_document_of_the_pages_begun(self):
        lines = [f"Printout line {n:06d} \u2502 " + "x" * 40 for n in range(1, 60001)]
        data = DataDir.made_for(self, {"rules": "\n".join(lines) + "\n"}, instructions=False)
        stream, full = self.print_both(data, "rules")
        whole = pdf_pages(full)
        term = self.run_program(data, self.path("stopped.pdf"))
        term.send_keys("r", "p")
        term.wait_for_text("PAGE  2", row=22, timeout=10)
        term.send_keys("s")
        wait_for_title(term, 10)
        pages = pdf_pages(self.path("stopped.pdf"))
        self.assertLess(len(pages), len(whole))
        self.assertGreater(len(pages), 1)
        self.assertEqual(pages[:-1], whole[:len(pages) - 1])
        last, full_page = pages[-1], whole[len(pages) - 1]
        # The last page ends where the stop fell, maybe within a line.
        if last:
            self.assertEqual(last[:-1], full_page[:len(last) - 1])
            self.assertTrue(full_page[len(last) - 1].startswith(last[-1]))
        self.assertEqual(self.entries(), sorted(["rules.prn", "rules.pdf", "stopped.pdf"]))
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())

    def test_a_signal_during_the_printout_keeps_the_old_file(self):
        lines = [f"Printout line {n:06d} \u2502 " + "x" * 40 for n in range(1, 150001)]
        data = DataDir.made_for(self, {"rules": "\n".join(lines) + "\n"}, instructions=False)
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                with open(self.path("kept.pdf"), "wb") as f:
                    f.write(b"the earlier printout")
                term = self.run_program(data, self.path("kept.pdf"))
                term.send_keys("r", "p")
                term.wait_for_text("PAGE  2", row=22, timeout=10)
                term.signal(sig)
                term.wait_until(lambda: not term.running(), 10, "the program did not end")
                with open(self.path("kept.pdf"), "rb") as f:
                    self.assertEqual(f.read(), b"the earlier printout")
                self.assertEqual(self.entries(), ["kept.pdf"])

    def test_missing_folder_shows_the_trouble_screen(self):
        data = self.sample()
        term = self.run_program(data, self.path("missing/out.pdf"))
        term.send_keys("u", "p")
        term.wait_for_text(TROUBLE, row=1, timeout=10)
        term.send_keys("Enter")
        wait_for_title(term)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual(self.entries(), [])


if __name__ == "__main__":
    unittest.main()
