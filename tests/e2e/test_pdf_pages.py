"""Pages a reader finds their way in, in a PDF: two or four printed pages to
a sheet, and a bookmark for every part of a printout, read back with
poppler's tools and qpdf."""

import json
import os
import shutil
import subprocess
import unittest

from cupsenv import private_server
from fixtures import (DataDir, print_env, require_tools, run_program, sample_dir, start_at_title,
                      thornkeeper, wait_for_title)
from test_print_pdf import A4, LETTER, PdfTestCase, normalised, pdf_env, pdf_info, pdf_pages


def setUpModule():
    for tool in ("pdfinfo", "pdftotext", "qpdf"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(f"{tool} is not installed (packages poppler-utils, qpdf)")


def bookmarks(path):
    """(title, page from 1) of each bookmark at the top of the outline."""
    out = subprocess.run(["qpdf", "--json", "--json-key=outlines", path], capture_output=True,
                         text=True, check=True).stdout
    return [(o["title"], o["destpageposfrom1"]) for o in json.loads(out)["outlines"]]


class PdfPagesTestCase(PdfTestCase):

    def print_pdf(self, data, what, *options, name="o.pdf", **env):
        result = run_program("--data-dir", data.path, "--printer", self.path(name), *options,
                             "--print", what, env=pdf_env(**env), text=True, timeout=120)
        self.assertPrinted(result)
        return self.path(name)


class NumberUpTest(PdfPagesTestCase):

    def test_pages_side_by_side_in_reading_order(self):
        data = self.sample()
        for paper, size in (("A4", A4), ("Letter", LETTER)):
            one = pdf_pages(self.print_pdf(data, "rules", "-o", f"media={paper}"))
            for up, sheet in ((2, (size[1], size[0])), (4, size)):
                with self.subTest(paper=paper, up=up):
                    path = self.print_pdf(data, "rules", "-o", f"media={paper}", "-o",
                                          f"number-up={up}")
                    info = pdf_info(path)
                    self.assertEqual(info["size"], sheet)
                    self.assertEqual(info["pages"], -(-len(one) // up))
                    self.assertSheetsHold(pdf_pages(path), one, up)

    def assertSheetsHold(self, sheets, pages, up):
        """Every line of every printed page on its sheet, the sheet's pages
        in reading order: pdftotext gives a sheet's text page by page."""
        for number, sheet in enumerate(sheets):
            held = pages[number * up:(number + 1) * up]
            self.assertEqual(sheet, [line for page in held for line in page], f"sheet {number + 1}")

    def test_page_ranges_and_copies_count_printed_pages(self):
        data = self.sample()
        one = pdf_pages(self.print_pdf(data, "rules"))
        self.assertGreaterEqual(len(one), 5)
        path = self.print_pdf(data, "rules", "-o", "number-up=2", "-P", "2-4", "-n", "3")
        picked = one[1:4]
        # Each copy begins a sheet of its own: 3 pages make 2 sheets a copy.
        self.assertEqual(pdf_info(path)["pages"], 6)
        sheets = pdf_pages(path)
        self.assertSheetsHold(sheets[:2], picked, 2)
        self.assertEqual(sheets[2:], sheets[:2] * 2)

    def test_number_up_that_cannot_be_made_is_a_usage_error(self):
        # Refused before anything starts: a PDF takes 2 or 4 (or 1), a text
        # destination none.
        data = self.sample()
        for printer, option, said in (("o.pdf", "number-up=3", "number-up=2 or 4"),
                                      ("o.txt", "number-up=2", "or a PDF file")):
            with self.subTest(printer=printer, option=option):
                result = run_program("--data-dir", data.path, "--printer", self.path(printer),
                                     "-o", option, "--print", "rules", env=pdf_env(), text=True)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertEqual(self.entries(), [])


class BookmarkTest(PdfPagesTestCase):

    def test_a_pack_has_a_bookmark_at_each_parts_first_page(self):
        data = self.sample()
        lengths = {what: pdf_info(self.print_pdf(data, what, name=f"{what}.pdf"))["pages"]
                   for what in ("rules", "character", "instructions")}
        path = self.print_pdf(data, "rules,character,instructions", "-n", "2")
        titles = [pdf_info(self.path(f"{what}.pdf"))["Title"] for what in lengths]
        first = [1, 1 + lengths["rules"], 1 + lengths["rules"] + lengths["character"]]
        self.assertEqual(bookmarks(path), list(zip(titles, first)))
        self.assertEqual(pdf_info(path)["Title"], "Thornkeeper rules, character, instructions")
        # Two to a sheet, from the rules' second page on: where each begins
        # among the sheets.
        path = self.print_pdf(data, "rules,character,instructions", "-o", "number-up=2", "-P",
                              "2-", name="up.pdf")
        sent = [1, lengths["rules"], lengths["rules"] + lengths["character"]]
        self.assertEqual(bookmarks(path), [(t, (p + 1) // 2) for t, p in zip(titles, sent)])

    def test_one_part_is_one_bookmark_named_as_the_part(self):
        data = self.sample()
        path = self.print_pdf(data, "character")
        self.assertEqual(bookmarks(path), [(pdf_info(path)["Title"], 1)])




class PageHeaderTest(PdfPagesTestCase):

    EPOCH = "1700000000"  # 2023-11-14

    def test_every_pdf_page_has_its_header_and_the_same_printout_the_same_bytes(self):
        data = self.sample()
        first = self.print_pdf(data, "rules", "-o", "prettyprint", name="a.pdf",
                               SOURCE_DATE_EPOCH=self.EPOCH)
        pages = pdf_pages(first)
        plain = pdf_pages(self.print_pdf(data, "rules", name="plain.pdf"))
        self.assertEqual(len(pages), len(plain))
        for number, (page, without) in enumerate(zip(pages, plain), 1):
            self.assertEqual(page[0], f"2023-11-14 Thornkeeper rules Page {number} of {len(pages)}")
            self.assertEqual(page[1:], without)
        again = self.print_pdf(data, "rules", "-o", "prettyprint", name="b.pdf",
                               SOURCE_DATE_EPOCH=self.EPOCH)
        with open(first, "rb") as a, open(again, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_page_ranges_keep_the_pages_numbers(self):
        # Full pages, so that a page counted without its header lines shows.
        data = DataDir({"universe": "".join(f"Line {n}\n" for n in range(1, 200))},
                       instructions=False)
        self.addCleanup(data.cleanup)
        path = self.print_pdf(data, "universe", "-o", "prettyprint", "-P", "2-3", "--title",
                              "Binder", SOURCE_DATE_EPOCH=self.EPOCH)
        pages = pdf_pages(path)
        self.assertEqual([page[0] for page in pages],
                         [f"2023-11-14 Binder Page {n} of 4" for n in (2, 3)])
        self.assertEqual(pages[0][1:], [f"Line {n}" for n in range(56, 111)])

    def test_a_text_destination_gets_the_header_lines(self):
        data = self.sample()
        text = self.path("rules.txt")
        result = run_program("--data-dir", data.path, "--printer", text, "-o", "prettyprint",
                             "--print", "rules", env=pdf_env(SOURCE_DATE_EPOCH=self.EPOCH),
                             text=True)
        self.assertPrinted(result)
        with open(text, "rb") as f:
            pages = f.read().decode("utf-8").split("\f\r\n")
        pages = pages[:-1]  # after the last eject, nothing
        self.assertGreater(len(pages), 1)
        for number, page in enumerate(pages, 1):
            header, blank, *_ = page.split("\r\n")
            self.assertEqual(" ".join(header.split()),
                             f"2023-11-14 Thornkeeper rules Page {number} of {len(pages)}")
            self.assertEqual(blank, "")

    def test_a_pack_numbers_its_pages_across_its_parts(self):
        # A text destination, which needs no measure but for the headers.
        data = self.sample()
        text = self.path("pack.txt")
        result = run_program("--data-dir", data.path, "--printer", text, "-o", "prettyprint",
                             "--print", "rules,character", env=pdf_env(SOURCE_DATE_EPOCH=self.EPOCH),
                             text=True)
        self.assertPrinted(result)
        with open(text, "rb") as f:
            pages = f.read().decode("utf-8").split("\f\r\n")[:-1]
        headers = [" ".join(page.split("\r\n")[0].split()) for page in pages]
        titles = ["Thornkeeper rules"] * (len(pages) - 1) + ["Thornkeeper character sheet"]
        self.assertEqual(headers, [f"2023-11-14 {title} Page {number} of {len(pages)}"
                                   for number, title in enumerate(titles, 1)])


class InstructionPagesTest(PdfPagesTestCase):
    """Page N of the instructions is the same text in a PDF, on paper from a
    queue and with --pages N."""

    @classmethod
    def setUpClass(cls):
        cls.cups = private_server(cls)

    def queue_pages(self, data, *options):
        before = set(self.cups.jobs("all"))
        result = run_program("--data-dir", data.path, "--printer", "raw", *options, "--print",
                             "instructions", env=print_env(self.cups.env()), text=True)
        self.assertPrinted(result)
        [job] = set(self.cups.jobs("all")) - before
        stream = self.cups.wait_for_job_output("raw", job).decode("utf-8")
        return [[normalised(line) for line in page.split("\r\n") if normalised(line)]
                for page in stream.split("\f\r\n")]

    def test_pdf_and_queue_break_at_the_same_lines(self):
        data = self.sample()
        pdf = pdf_pages(self.print_pdf(data, "instructions"))
        queue = self.queue_pages(data)
        self.assertGreaterEqual(len(pdf), 2)
        self.assertEqual(queue, pdf)
        for number in range(1, len(pdf) + 1):
            with self.subTest(page=number):
                picked = pdf_pages(self.print_pdf(data, "instructions", "-P", str(number),
                                                  name=f"p{number}.pdf"))
                self.assertEqual(picked, [pdf[number - 1]])
                self.assertEqual(self.queue_pages(data, "-P", str(number)), [pdf[number - 1]])


class SessionPdfTest(PdfPagesTestCase):
    """One full-screen session printing to one PDF keeps every printout, in
    order; a batch printout makes the file anew."""

    def test_the_bundled_instructions_say_so(self):
        result = run_program("--data-dir", sample_dir(), "--print", "instructions", "-d", "-",
                             text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        words = " ".join(result.stdout.split())
        self.assertIn("any name ending in .pdf; it keeps every printout of the session", words)

    @classmethod
    def setUpClass(cls):
        require_tools()

    def test_each_printout_goes_after_the_ones_before(self):
        data = self.sample()
        rules = pdf_pages(self.print_pdf(data, "rules", name="rules.pdf"))
        character = pdf_pages(self.print_pdf(data, "character", name="character.pdf"))
        path = self.path("session.pdf")
        term = start_at_title(self, ["--data-dir", data.path, "--printer", path], pdf_env())
        expected = []
        for key, pages in (("r", rules), ("c", character), ("r", rules)):
            expected += pages
            before = os.stat(path).st_mtime_ns if os.path.exists(path) else None
            term.send_keys(key, "p")
            term.wait_until(lambda: os.path.exists(path) and os.stat(path).st_mtime_ns != before,
                            20, "no new PDF")
            wait_for_title(term, 20)
            # A whole PDF after each printout, holding all of them in order.
            self.assertEqual(pdf_pages(path), expected)
        self.assertEqual([title for title, _ in bookmarks(path)],
                         ["Thornkeeper rules", "Thornkeeper character sheet", "Thornkeeper rules"])
        self.assertEqual([page for _, page in bookmarks(path)],
                         [1, len(rules) + 1, len(rules) + len(character) + 1])
        self.assertEqual(pdf_info(path)["Title"],
                         "Thornkeeper rules, character sheet, rules")
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        # The next run starts a new document.
        self.print_pdf(data, "character", name="session.pdf")
        self.assertEqual(pdf_pages(path), character)
        self.assertEqual(self.entries().count("session.pdf"), 1)

    def test_bookmarks_of_pages_with_headers(self):
        # The character sheet fills its page once the header stands above it.
        data = self.sample()
        path = self.path("headed.pdf")
        term = start_at_title(self, ["--data-dir", data.path, "--printer", path, "-o",
                                     "prettyprint"], pdf_env())
        for key in ("c", "r"):
            before = os.stat(path).st_mtime_ns if os.path.exists(path) else None
            term.send_keys(key, "p")
            term.wait_until(lambda: os.path.exists(path) and os.stat(path).st_mtime_ns != before,
                            20, "no new PDF")
            wait_for_title(term, 20)
        self.assertEqual(bookmarks(path), [("Thornkeeper character sheet", 1),
                                           ("Thornkeeper rules", 2)])
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())

    def test_what_the_helper_remarks_is_told_at_the_end_even_when_silent(self):
        data = self.sample()
        path, stderr = self.path("noted.pdf"), self.path("stderr")
        term = start_at_title(self, ["-c", 'exec "$0" "$@" 2>"$TK_STDERR"', thornkeeper(),
                                     "--data-dir", data.path, "--printer", path, "-s"],
                              pdf_env(PAPERSIZE="bogus", TK_STDERR=stderr), program="/bin/sh")
        # Two printouts: the PDF is made anew for the second, and the remark
        # made again of it is told once.
        for _ in range(2):
            before = os.stat(path).st_mtime_ns if os.path.exists(path) else None
            term.send_keys("c", "p")
            term.wait_until(lambda: os.path.exists(path) and os.stat(path).st_mtime_ns != before,
                            20, "no new PDF")
            wait_for_title(term, 20)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        with open(stderr) as f:
            self.assertRegex(f.read(), r'\Athornkeeper: PAPERSIZE="bogus" names no paper size; '
                                       r"the system's paper \(\w+\) is used\n\Z")


if __name__ == "__main__":
    unittest.main()
