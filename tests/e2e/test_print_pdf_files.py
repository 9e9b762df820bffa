"""How a PDF printout takes its place on the file system: through links, into
FIFOs, over files of other modes and names, and what it refuses before it
starts. Each case is checked on the file system after a real batch
printout."""

import os
import shutil
import stat
import subprocess
import tempfile
import threading
import unittest

from fixtures import as_user, run_print
from test_print_pdf import PdfTestCase, pdf_env

OLD = b"the earlier printout"


def setUpModule():
    if shutil.which("pdfinfo") is None:
        raise unittest.SkipTest("pdfinfo is not installed (package poppler-utils)")


def pdf_pages_of(data):
    """The page count pdfinfo reads from a PDF's bytes."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(data)
        f.flush()
        out = subprocess.run(["pdfinfo", f.name], capture_output=True, text=True, check=True)
    return int(next(l for l in out.stdout.splitlines() if l.startswith("Pages:")).split()[1])


class PdfFileSystemTest(PdfTestCase):

    def setUp(self):
        super().setUp()
        self.data = self.sample()

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def put(self, name, data=OLD, mode=0o644):
        with open(self.path(name), "wb") as f:
            f.write(data)
        os.chmod(self.path(name), mode)

    def assertIsPdf(self, data):
        self.assertTrue(data.startswith(b"%PDF-"), data[:20])
        self.assertGreater(pdf_pages_of(data), 0)

    def print_to(self, name, **popen):
        return run_print(self.data, "rules", self.path(name), env=pdf_env(), **popen)

    def test_links_are_written_through(self):
        os.mkdir(self.path("real"))
        self.put("real/sheet.pdf")
        os.symlink("real/sheet.pdf", self.path("link.pdf"))
        os.symlink("real/later.pdf", self.path("dangling.pdf"))
        for link, named in (("link.pdf", "real/sheet.pdf"), ("dangling.pdf", "real/later.pdf")):
            with self.subTest(link):
                self.assertPrinted(self.print_to(link))
                self.assertTrue(os.path.islink(self.path(link)))
                self.assertIsPdf(self.read(named))
        self.assertEqual(self.entries(), ["dangling.pdf", "link.pdf", "real"])
        self.assertEqual(sorted(os.listdir(self.path("real"))), ["later.pdf", "sheet.pdf"])

    def test_a_fifo_is_written_into(self):
        os.mkfifo(self.path("printer.pdf"))
        got = []
        reader = threading.Thread(target=lambda: got.append(self.read("printer.pdf")), daemon=True)
        reader.start()
        result = self.print_to("printer.pdf", timeout=30)
        reader.join(10)
        self.assertPrinted(result)
        self.assertFalse(reader.is_alive(), "the reader never saw the end of the document")
        self.assertIsPdf(got[0])
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("printer.pdf")).st_mode))
        self.assertEqual(self.entries(), ["printer.pdf"])

    def test_a_replaced_file_keeps_its_mode_and_other_names_keep_the_old(self):
        self.put("private.pdf", mode=0o600)
        os.link(self.path("private.pdf"), self.path("other-name.pdf"))
        self.assertPrinted(self.print_to("private.pdf"))
        st = os.stat(self.path("private.pdf"))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        self.assertEqual(st.st_nlink, 1)
        self.assertIsPdf(self.read("private.pdf"))
        self.assertEqual(self.read("other-name.pdf"), OLD)
        self.assertEqual(self.entries(), ["other-name.pdf", "private.pdf"])

    def test_refused_before_anything_is_written(self):
        os.mkdir(self.path("locked"))
        os.chmod(self.path("locked"), 0o555)
        os.mkdir(self.path("shared"))
        os.chmod(self.path("shared"), 0o1777)
        self.put("shared/theirs.pdf", mode=0o666)
        cases = [
            ("read-only folder", "locked/sheet.pdf", as_user(), "Permission denied"),
            ("another user's file in a sticky folder", "shared/theirs.pdf", as_user(),
             "Operation not permitted"),
            ("name too long", "n" * 300 + ".pdf", {}, "File name too long"),
        ]
        for name, target, popen, detail in cases:
            with self.subTest(name):
                if name.startswith("another") and os.geteuid() != 0:
                    self.skipTest("needs root, to own a file as another user")
                result = self.print_to(target, **popen)
                self.assertPrinterFailure(result, detail)
                self.assertIn(self.path(target), result.stderr)
        self.assertEqual(os.listdir(self.path("locked")), [])
        self.assertEqual(os.listdir(self.path("shared")), ["theirs.pdf"])
        self.assertEqual(self.read("shared/theirs.pdf"), OLD)
        self.assertEqual(self.entries(), ["locked", "shared"])


if __name__ == "__main__":
    unittest.main()
