"""Settings with a bad value are refused, every error code says what
happened, and no message carries a control character to the terminal."""

import os
import shutil
import subprocess
import tempfile
import unittest

from fixtures import FAILED, DataDir, free_port, print_env, run_print, run_program, thornkeeper

# Messages as text, bytes that are no UTF-8 kept.
TEXT = {"text": True, "errors": "surrogateescape"}


class SettingsTest(unittest.TestCase):
    def test_bad_settings_are_refused_with_status_2(self):
        cases = [
            (["--version", "extra"], {}, "unexpected argument 'extra'"),
            (["extra", "--help"], {}, "unexpected argument 'extra'"),
            (["--version=2"], {}, "option '--version' takes no value"),
            (["-hx"], {}, "invalid option -- 'x'"),
            (["--pri", "rules"], {}, "option '--pri' is ambiguous: it may be --printer or --print"),
            (["--pages", "2"], {}, "--pages needs --print"),
            (["--print", "everything"], {}, "not 'everything'"),
            (["--print", "rules"], {"THORNKEEPER_PRINTER_CHARSET": "latin1"},
             "THORNKEEPER_PRINTER_CHARSET is 'latin1'; it takes cp437, utf-8 or utf8"),
            ([], {"THORNKEEPER_PRINTER_CHARSET": "utf-16"},
             "THORNKEEPER_PRINTER_CHARSET is 'utf-16'; it takes cp437, utf-8 or utf8"),
        ]
        for args, env, message in cases:
            with self.subTest(args=args, env=env):
                result = run_program(*args, env=print_env(**env), **TEXT)
                self.assertEqual(2, result.returncode, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual("", result.stdout)

    def test_grouped_short_options_give_help(self):
        help_text = run_program("--help", **TEXT).stdout
        self.assertIn("Usage: thornkeeper", help_text)
        for args in (["-hv"], ["-vh"], ["--he"], ["-d", "office", "-h"]):
            with self.subTest(args=args):
                result = run_program(*args, **TEXT)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, help_text, ""))

    def test_repeating_an_option_is_no_conflict(self):
        for args in (["--version", "--version"], ["--data-dir", ".", "--data-dir", ".",
                                                  "--version"], ["--vers", "-v"]):
            with self.subTest(args=args):
                result = run_program(*args, **TEXT)
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertRegex(result.stdout, r"^thornkeeper \d")


class ErrorCodeTest(unittest.TestCase):
    def setUp(self):
        self.data = DataDir.made_for(self, sheets={"rules": "One line.\n"})
        self.dir = tempfile.mkdtemp(prefix="tk-codes-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_each_code_says_what_happened(self):
        with open(self.path("file"), "w") as f:
            f.write("not a folder")
        os.mkdir(self.path("folder"))
        os.symlink(self.path("missing/out.prn"), self.path("dangling"))
        os.symlink(self.path("missing"), self.path("gone"))
        os.symlink(self.path("loop2"), self.path("loop1"))
        os.symlink(self.path("loop1"), self.path("loop2"))
        printout = self.path("out.prn")
        # A data folder the user names must be there: a usage error that names
        # it and the cause, before anything is opened.
        folders = [
            ("--data-dir is a file", self.path("file"), "not a folder"),
            ("--data-dir does not exist", self.path("missing"), "no such folder"),
            ("--data-dir in a loop of links", self.path("loop1"), "Too many levels"),
        ]
        for what, data_dir, cause in folders:
            with self.subTest(what):
                result = run_program("--data-dir", data_dir, "--printer", printout, "--print",
                                     "rules", **TEXT)
                self.assertEqual(2, result.returncode, result.stderr)
                self.assertIn(f"--data-dir {data_dir}: {cause}", result.stderr)
        cases = [
            # (what, --data-dir, --printer, code, location)
            ("printer file behind a link to a missing folder", None, self.path("dangling"), 76, 51),
            ("printer file in a linked folder that is gone", None, self.path("gone/out.prn"), 76,
             51),
            ("printer path ending in /", None, self.path("new") + "/", 54, 51),
            ("printer path of a file ending in /", None, self.path("file") + "/", 54, 51),
            ("printer path of a folder", None, self.path("folder"), 54, 51),
            ("printer file in a loop of links", None, self.path("loop1"), 76, 51),
        ]
        for what, data_dir, printer, code, location in cases:
            with self.subTest(what):
                args = ["--data-dir", data_dir or self.data.path, "--printer", printer,
                        "--print", "rules"]
                result = run_program(*args, **TEXT)
                self.assertEqual(1, result.returncode, result.stderr)
                self.assertTrue(result.stderr.startswith(FAILED), result.stderr)
                self.assertTrue(result.stderr.endswith(
                    f"; error {code} at location {location}.\n"), result.stderr)

    def test_messages_escape_control_characters(self):
        hostile = "./no\x1b]0;owned\x07such\x1b[2J/dir\x9b/out.prn"
        result = run_print(self.data, "rules", hostile)
        self.assertEqual(1, result.returncode)
        self.assertIn("error 76 at location 51.", result.stderr)
        self.assertNotIn("\x1b", result.stderr)
        self.assertNotIn("\x07", result.stderr)
        # U+009B, the 8-bit CSI, in UTF-8.
        self.assertIn("no\\x1B]0;owned\\x07such\\x1B[2J/dir\\xC2\\x9B/out.prn", result.stderr)
        # The same as one raw byte, as an 8-bit terminal takes it.
        result = subprocess.run([thornkeeper().encode(), b"--printer", b"./no/\x9b2J/out.prn",
                                 b"--data-dir", self.data.path.encode(), b"--print", b"rules"],
                                stdin=subprocess.DEVNULL, capture_output=True, env=print_env(),
                                timeout=30)
        self.assertIn(b"./no/\\x9B2J/out.prn", result.stderr)
        self.assertNotIn(b"\x9b", result.stderr)
        result = run_program("--bogus\x1b[31m", **TEXT)
        self.assertEqual(2, result.returncode)
        self.assertIn("unrecognized option '--bogus\\x1B[31m'", result.stderr)
        result = run_program("--print", "rules\r\x1b[1A", **TEXT)
        self.assertNotIn("\x1b", result.stderr)
        self.assertNotIn("\r", result.stderr)


    def test_a_destinations_and_an_options_control_characters_are_escaped(self):
        cases = [
            (["-d", "|cat\x1b[31m", "-o", "media=A4"], "\"|cat\\x1B[31m\" is a command"),
            (["-d", "x\x1b[31m.pdf", "-o", "\x1b[32mY=1"],
             "-o \\x1B[32mY=1 is for a print queue"),
            (["-d", "./out\x07.prn", "-o", "sides=\x9bz"], "\"./out\\x07.prn\" is a file"),
            (["-d", "-", "-o", "a=\x1b]0;x\x07"], "-o a=\\x1B]0;x\\x07 is for"),
        ]
        for args, shown in cases:
            with self.subTest(args):
                result = run_program(*args, "--print", "rules", **TEXT)
                self.assertEqual(2, result.returncode, result.stderr)
                self.assertIn(shown, result.stderr)
                for control in ("\x1b", "\x07", "\x9b"):
                    self.assertNotIn(control, result.stderr)

    def test_what_the_print_helper_sent_is_escaped_once(self):
        # A copy of the program runs the helper beside it: here one that
        # sends odd bytes and a backslash where its greeting belongs.
        folder = tempfile.mkdtemp(prefix="tk-odd-helper-")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(thornkeeper(), folder)
        helper = os.path.join(folder, "thornkeeper-print")
        with open(helper, "wb") as f:
            f.write(b"#!/bin/sh\nprintf '\\302\\231\\265 x\\\\y\\n' >&3\ncat >/dev/null\n")
        os.chmod(helper, 0o755)
        result = run_print(self.data, "rules", "queue", program=os.path.join(folder, "thornkeeper"),
                           text=False)
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertIn(b'the print helper sent what it should not: "\\xC2\\x99\\xB5 x\\\\y"',
                      result.stderr)

    def test_a_password_in_a_printer_address_never_shows(self):
        port = free_port()  # nothing listens there
        cases = [(f"ipp://user:secret@127.0.0.1:{port}/x", f"user:***@127.0.0.1:{port}/x"),
                 ("ipp://user:secret@127.0.0.1:1/\xb5", "user:***@127.0.0.1:1/µ")]
        for printer, shown in cases:
            with self.subTest(printer):
                result = run_print(self.data, "rules", printer)
                self.assertEqual(1, result.returncode, result.stderr)
                self.assertIn(shown, result.stderr)
                self.assertNotIn("secret", result.stderr)


if __name__ == "__main__":
    unittest.main()
