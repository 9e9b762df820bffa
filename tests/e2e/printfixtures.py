"""What the printing tests share: the program, sheet files made for a test,
and the printouts those sheets must give.

The program and the sheet tool come from THORNKEEPER_BIN and TKSHEET_BIN,
the sample instruction files from THORNKEEPER_SAMPLE; without them, from
the usual build folder.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build")
MARGIN = b"   "
CRLF = b"\r\n"
FF = b"\x0c"
FAILED = "thornkeeper: printing failed: "
# Cleared from every run, so that no setting of the machine's chooses the
# destination or the character set behind a test's back.
PRINTER_SETTINGS = ("THORNKEEPER_PRINTER", "THORNKEEPER_PRINTER_CHARSET", "LPDEST", "PRINTER")

SHEET_NAMES = {"rules": "TKSUPT1", "character": "TKSUPT2", "sequence": "TKSUPT3",
               "universe": "TKSUPT4"}
TITLES = {"rules": "Thornkeeper rules", "character": "Thornkeeper character sheet",
          "sequence": "Thornkeeper sequence sheet", "universe": "Thornkeeper universe sheet",
          "instructions": "Thornkeeper instructions"}

# A small sheet with characters above 127: box drawing and an accented letter.
SMALL_LINES = ["Thornkeeper \u2550\u2557 sheet", "Second line: caf\u00e9", ""]


def _found(variable, fallback):
    path = os.environ.get(variable) or fallback
    if not os.path.exists(path):
        raise unittest.SkipTest(f"{path} does not exist: build the program or set {variable}")
    return path


def thornkeeper():
    return _found("THORNKEEPER_BIN", os.path.join(BUILD_DIR, "thornkeeper"))


def tksheet():
    return _found("TKSHEET_BIN", os.path.join(BUILD_DIR, "tksheet"))


def sample_dir():
    return _found("THORNKEEPER_SAMPLE", os.path.join(BUILD_DIR, "sample"))


def sheet_printout(lines, encoding="utf-8"):
    """What a sheet of fewer than 55 lines, each with its line end and no
    page break, gives: every line after the margin, then the margin and the
    form feed that ends the printout."""
    assert len(lines) < 55
    out = b"".join(MARGIN + line.encode(encoding) + CRLF for line in lines)
    return out + MARGIN + FF + CRLF


def text_lines(data):
    """The lines of a text file as the printout takes them: CR LF or LF
    ends a line, and a last line may have no line end."""
    lines = data.replace(b"\r\n", b"\n").split(b"\n")
    return lines[:-1] if lines[-1] == b"" else lines


def instructions_printout(instruct, catalog, paged=False):
    """The instructions' printout; `paged` as a PDF or a queue gets it, in
    pages of 55 lines with a form feed before the next one (lines no longer
    than the printer's width)."""
    lines = text_lines(instruct) + text_lines(catalog)
    out = b""
    for number, line in enumerate(lines):
        if paged and number > 0 and number % 55 == 0:
            out += FF + CRLF
        out += line + CRLF
    return out


class DataDir:
    """A folder of sheet and instruction files made for a test; removed by
    cleanup()."""

    def __init__(self, sheets=None, instructions=True):
        self.path = tempfile.mkdtemp(prefix="tk-print-data-")
        # Readable by the user a test may run the program as.
        os.chmod(self.path, 0o755)
        for name, text in (sheets or {}).items():
            self.add_sheet(name, text)
        if instructions:
            for name in ("INSTRUCT.DOC", "CATALOG"):
                shutil.copy(os.path.join(sample_dir(), name), self.file(name))

    def file(self, name):
        return os.path.join(self.path, name)

    def add_sheet(self, name, text):
        """Writes the sheet for a --print name from UTF-8 text (a form feed is
        a stored page break)."""
        source = self.file(name + ".txt")
        with open(source, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        subprocess.run([tksheet(), "encode", source, self.file(SHEET_NAMES[name])],
                       check=True, capture_output=True)
        os.remove(source)

    def write(self, name, data):
        with open(self.file(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


def big_sheet_text(mebibytes):
    line = "The hedge grows where the wardens sleep; 0123456789 abcdefghijklmnopqrstuvw"
    return (line + "\n") * (mebibytes * 1024 * 1024 // (len(line) + 1))


def print_env(base=None, **settings):
    env = dict(os.environ if base is None else base)
    for name in PRINTER_SETTINGS:
        env.pop(name, None)
    env.update(settings)
    return env


def run_print(data, what, printer=None, env=None, timeout=60, **popen):
    """Runs one batch printout; printer None leaves --printer out."""
    args = [thornkeeper(), "--data-dir", data.path]
    if printer is not None:
        args += ["--printer", printer]
    args += ["--print", what]
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          env=print_env() if env is None else env, timeout=timeout, **popen)


class PrintAssertions:
    """Mixed into test cases."""

    def assertPrinted(self, result):
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def assertPrinterFailure(self, result, detail):
        """Exit status 1 (not a signal) and a message that says what went wrong."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.startswith(FAILED), result.stderr)
        self.assertIn(detail, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertOneSentence(result.stderr.split("\n")[0])

    def assertOneSentence(self, line):
        """The form of every failure message: one sentence, its cause once,
        then the error code and location."""
        self.assertRegex(line, r"^thornkeeper: [^ ].*[^ ]\.$")
        self.assertNotIn("  ", line)
        self.assertEqual(1, len(re.findall(r"\berror \d+ at location \d+\.$", line)), line)
        depth = 0
        for ch in line:
            depth += {"(": 1, ")": -1}.get(ch, 0)
            self.assertIn(depth, (0, 1), line)
        self.assertEqual(0, depth, line)
