"""Pages a reader finds their way in, in a PDF: two or four printed pages to
a sheet, and a bookmark for every part of a printout, read back with
poppler's tools and qpdf."""

import json
import shutil
import subprocess
import unittest

from printfixtures import thornkeeper
from test_print_pdf import A4, LETTER, PdfTestCase, pdf_env, pdf_info, pdf_pages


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
        result = subprocess.run(
            [thornkeeper(), "--data-dir", data.path, "--printer", self.path(name), *options,
             "--print", what], stdin=subprocess.DEVNULL, capture_output=True, text=True,
            env=pdf_env(**env), timeout=120)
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

    def test_number_up_a_pdf_cannot_make_is_refused(self):
        data = self.sample()
        result = subprocess.run(
            [thornkeeper(), "--data-dir", data.path, "--printer", self.path("o.pdf"), "-o",
             "number-up=3", "--print", "rules"], stdin=subprocess.DEVNULL, capture_output=True,
            text=True, env=pdf_env(), timeout=60)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("number-up=2 or 4", result.stderr)
        self.assertEqual(self.entries(), [])

    def test_a_text_destination_refuses_number_up(self):
        data = self.sample()
        result = subprocess.run(
            [thornkeeper(), "--data-dir", data.path, "--printer", self.path("o.txt"), "-o",
             "number-up=2", "--print", "rules"], stdin=subprocess.DEVNULL, capture_output=True,
            text=True, env=pdf_env(), timeout=60)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("number-up", result.stderr)
        self.assertEqual(self.entries(), [])


class BookmarkTest(PdfPagesTestCase):

    def test_one_part_is_one_bookmark_named_as_the_part(self):
        data = self.sample()
        path = self.print_pdf(data, "character")
        self.assertEqual(bookmarks(path), [(pdf_info(path)["Title"], 1)])


if __name__ == "__main__":
    unittest.main()
