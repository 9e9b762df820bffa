"""Pages picked from a printout (--pages) and several sheets printed as one
printout (a pack), on a file, standard output, a PDF file, a command and a
private print server; the printout's title (-t); the instructions in a PDF
fitted to their text."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from cupsenv import PrintServerTest
from fixtures import (CRLF, FAILED, FF, LINES_PER_PAGE, DataDir, PrintAssertions,
                      run_program)
from test_print_pdf import pdf_env, pdf_info, pdf_pages

# Three printed pages: 55 lines, 55 lines and 10 lines.
RULES = "".join(f"Rule {n}\n" for n in range(1, 121))
# Two printed pages, parted by a stored page break.
SEQUENCE = "Sequence one\nstep\n\fSequence two\nstep\n"
UNIVERSE = "Universe\nstars\n"
CHARACTER = "Character\nname:\n"


def split_pages(stream):
    """The pages of a printout as a line printer takes them: a form feed ends
    its page, with the line end after it; a page holds 55 line ends."""
    pages, page, lines, edge = [], b"", 0, None
    for byte in (stream[i:i + 1] for i in range(len(stream))):
        if edge == "ejecting" and byte in (b"\r", b"\n"):
            page += byte
            edge = "ended" if byte == b"\n" else edge
            continue
        if edge or (lines == LINES_PER_PAGE and byte != FF):
            pages.append(page)
            page, lines, edge = b"", 0, None
        page += byte
        lines += byte == b"\n"
        edge = "ejecting" if byte == FF else None
    if page:
        pages.append(page)
    return pages


class PagesAndPacksTest(PrintAssertions, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.data = DataDir.made_for(cls, {"rules": RULES, "sequence": SEQUENCE,
                                          "universe": UNIVERSE, "character": CHARACTER})

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tk-pages-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def printout(self, *args, env=None):
        """The bytes a printout to a new file gets."""
        out = self.path(f"out{len(os.listdir(self.dir))}.prn")
        result = run_program("--data-dir", self.data.path, "-d", out, *args, env=env)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(out, "rb") as f:
            return f.read()

    def test_the_reference_pages(self):
        # The test's own idea of pages against the printout's known shape.
        rules = self.printout("--print", "rules")
        self.assertEqual([p.count(b"\n") for p in split_pages(rules)], [56, 56, 11])
        self.assertEqual(len(split_pages(self.printout("--print", "sequence"))), 2)

    def test_pages_of_a_file_and_of_standard_output(self):
        rules = split_pages(self.printout("--print", "rules"))
        cases = [("2", [2]), ("3", [3]), ("1,3", [1, 3]), ("2-", [2, 3]), ("1-2", [1, 2]),
                 ("3,1", [1, 3]), ("1-3,2", [1, 2, 3])]
        for pages, picked in cases:
            with self.subTest(pages):
                want = b"".join(rules[n - 1] for n in picked)
                self.assertEqual(self.printout("--print", "rules", "-P", pages), want)
                result = run_program("--data-dir", self.data.path, "-d", "-", "--pages=" + pages,
                                     "--print", "rules")
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, want)
        # Page 3 begins with its own first line, as on paper.
        self.assertTrue(self.printout("--print", "rules", "-P", "3").startswith(b"   Rule 111\r\n"))

    def test_a_pack_is_its_parts_in_order_as_one_printout(self):
        parts = {what: self.printout("--print", what)
                 for what in ("rules", "sequence", "universe", "character")}
        pack = parts["rules"] + parts["sequence"] + parts["universe"]
        self.assertEqual(self.printout("--print", "rules,sequence,universe"), pack)
        self.assertEqual(self.printout("--print", "rules", "--print", "sequence,universe"), pack)
        # Copies of the whole, one after the other; five character sheets.
        self.assertEqual(self.printout("--print", "universe,sequence", "-n", "2"),
                         (parts["universe"] + parts["sequence"]) * 2)
        self.assertEqual(self.printout("--print", "character", "--copies", "5"),
                         parts["character"] * 5)
        # Pages count across the pack: 3 of the rules, then the sequence's.
        pages = split_pages(pack)
        self.assertEqual(len(pages), 6)
        self.assertEqual(self.printout("--print", "rules,sequence,universe", "-P", "4,6"),
                         pages[3] + pages[5])
        self.assertTrue(pages[3].startswith(b"   Sequence one"))
        # Picked pages, then copies of them.
        self.assertEqual(self.printout("--print", "rules,sequence", "-P", "5", "-n", "3"),
                         pages[4] * 3)

    def test_instructions_in_a_pack_end_their_page(self):
        instructions = self.printout("--print", "instructions")
        universe = self.printout("--print", "universe")
        self.assertEqual(self.printout("--print", "instructions,universe"),
                         instructions + FF + CRLF + universe)
        self.assertEqual(self.printout("--print", "universe,instructions"),
                         universe + instructions)

    def test_a_page_past_the_end_sends_nothing(self):
        cases = [("rules", "4", "asks for page 4, but the printout has only 3 pages"),
                 ("rules", "1,4-", "asks for page 4, but the printout has only 3 pages"),
                 ("rules", "2-9", "asks for page 9, but the printout has only 3 pages"),
                 ("universe", "2", "asks for page 2, but the printout has only 1 page"),
                 ("rules,sequence", "6", "asks for page 6, but the printout has only 5 pages")]
        for what, pages, message in cases:
            with self.subTest(pages=pages, what=what):
                for out in (self.path("never.prn"), self.path("never.pdf"), "|touch " +
                            self.path("ran")):
                    result = run_program("--data-dir", self.data.path, "-d", out, "-P", pages,
                                         "--print", what, env=pdf_env(), text=True)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(result.stderr, f"thornkeeper: --pages {pages} {message}.\n")
                    self.assertEqual(os.listdir(self.dir), [])

    def test_a_missing_part_sends_nothing_when_pages_are_counted(self):
        data = DataDir.made_for(self, {"rules": RULES})
        out = self.path("never.prn")
        result = run_program("--data-dir", data.path, "-d", out, "-P", "1", "--print",
                             "rules,universe", text=True)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(FAILED, result.stderr)
        self.assertFalse(os.path.exists(out))

    def test_pages_and_packs_in_a_pdf(self):
        def pdf(*args):
            out = self.path(f"out{len(os.listdir(self.dir))}.pdf")
            result = run_program("--data-dir", self.data.path, "-d", out, *args, env=pdf_env())
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            return out

        whole = pdf_pages(pdf("--print", "rules,sequence,universe"))
        self.assertEqual(len(whole), 6)
        self.assertEqual([page[0] for page in whole],
                         ["Rule 1", "Rule 56", "Rule 111", "Sequence one", "Sequence two",
                          "Universe"])
        for pages, picked in [("3", [3]), ("2,4-5", [2, 4, 5]), ("5-", [5, 6])]:
            with self.subTest(pages):
                out = pdf("--print", "rules,sequence,universe", "--pages", pages)
                self.assertEqual(pdf_info(out)["pages"], len(picked))
                self.assertEqual(pdf_pages(out), [whole[n - 1] for n in picked])
        # Copies of the picked pages, collated.
        out = pdf("--print", "rules", "-P", "2-3", "-n", "2")
        self.assertEqual([p[0] for p in pdf_pages(out)], ["Rule 56", "Rule 111"] * 2)
        # The title given, or the pack's own.
        self.assertEqual(pdf_info(pdf("--print", "universe", "-t", "Session 4"))["Title"],
                         "Session 4")
        self.assertEqual(pdf_info(pdf("--print", "universe,rules"))["Title"],
                         "Thornkeeper universe, rules")

    def test_a_command_gets_the_title(self):
        title, out, runs = self.path("title"), self.path("out"), self.path("runs")
        result = run_program("--data-dir", self.data.path, "--print", "universe,sequence",
                             "-t", "Session 4: the \u2018long\u2019 night", "-P", "2",
                             "-d", f"|cat > {out}; printf %s \"$THORNKEEPER_TITLE\" > {title}; "
                             f"echo run >> {runs}",
                             text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        with open(runs) as f:
            self.assertEqual(f.read(), "run\n", "one run of the command for the pack")
        with open(title, encoding="utf-8") as f:
            self.assertEqual(f.read(), "Session 4: the \u2018long\u2019 night")
        with open(out, "rb") as f:
            self.assertTrue(f.read().startswith(b"   Sequence one"))

    def test_instructions_pdf_stand_upright_at_a_readable_size(self):
        out = self.path("instructions.pdf")
        result = run_program("--data-dir", self.data.path, "--print", "instructions", "-d", out,
                             env=pdf_env())
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        info = pdf_info(out)
        self.assertEqual(info["size"], (595, 842))
        words = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", out, "-"],
                               capture_output=True, text=True, check=True).stdout
        sizes = []
        for x_min, x_max, word in re.findall(
                r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]+)</word>',
                words):
            if len(word) >= 5 and word.isascii() and word.isalnum():
                # DejaVu Sans Mono: each character 0.602 of the size wide.
                sizes.append((float(x_max) - float(x_min)) / len(word) / 0.602)
        self.assertGreater(len(sizes), 10)
        self.assertGreaterEqual(min(sizes), 10, sizes[:5])


class PagesAndPacksOnAPrintServerTest(PrintServerTest):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.data = DataDir.made_for(cls, {"rules": RULES, "sequence": SEQUENCE, "universe": UNIVERSE})
        cls.dir = tempfile.mkdtemp(prefix="tk-pages-cups-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, True)

    def to_file(self, *args):
        out = os.path.join(self.dir, f"out{len(os.listdir(self.dir))}.prn")
        result = run_program("--data-dir", self.data.path, "-d", out, *args)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(out, "rb") as f:
            return f.read()

    def one_job(self, *args):
        before = set(self.cups.job_ids("raw"))
        result = run_program("--data-dir", self.data.path, "-d", "raw", *args,
                             env=self.env())
        self.assertPrinted(result)
        jobs = self.cups.wait_for_new_jobs("raw", before)
        self.assertEqual(len(jobs), 1, f"one job per printout, got {jobs}")
        [job] = jobs
        return self.cups.wait_for_job_output("raw", job), self.cups.job_attributes(job)

    def test_a_pack_is_one_job_with_its_title_and_copies(self):
        pack = ["--print", "rules,sequence", "--print", "universe"]
        data, attributes = self.one_job(*pack, "-n", "3", "-t", "Session 4")
        # The line end after the last form feed never goes to a print server.
        self.assertEqual(data, self.to_file(*pack)[:-len(CRLF)])
        self.assertEqual(attributes.get("job-name"), "Session 4")
        self.assertEqual(attributes.get("copies"), 3)
        data, attributes = self.one_job(*pack)
        self.assertEqual(attributes.get("job-name"), "Thornkeeper rules, sequence, universe")

    def test_pages_picked_for_a_print_server(self):
        data, attributes = self.one_job("--print", "rules,sequence", "--pages", "2,4",
                                        "--title=Lost pages", "-n", "2")
        self.assertEqual(data, self.to_file("--print", "rules,sequence", "-P", "2,4")[:-len(CRLF)])
        self.assertTrue(data.startswith(b"   Rule 56\r\n"))
        self.assertEqual(attributes.get("job-name"), "Lost pages")
        self.assertEqual(attributes.get("copies"), 2)

    def test_a_page_past_the_end_makes_no_job(self):
        before = set(self.cups.job_ids("raw"))
        result = run_program("--data-dir", self.data.path, "-d", "raw", "-P", "7", "--print",
                             "rules,sequence", env=self.env(), text=True)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("the printout has only 5 pages", result.stderr)
        self.assertEqual(set(self.cups.job_ids("raw")), before)


if __name__ == "__main__":
    unittest.main()
