"""The sheet tool's command line as GNU tools read theirs: grouped and
shortened options, options after the file names, and "--" before a file
whose name begins with "-"."""

import os
import tempfile
import unittest

from fixtures import run_tksheet


class TksheetOptionsTest(unittest.TestCase):

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self._tmp.cleanup)
        self.dir = self._tmp.name

    def test_help_and_version_as_gnu_tools_take_them(self):
        usage = run_tksheet("--help").stdout
        self.assertIn(b"Usage: tksheet encode [--substitute] SRC OUT", usage)
        for args in (["-hv"], ["-vh"], ["--he"], ["-h", "--vers"]):
            with self.subTest(args=args):
                result = run_tksheet(*args)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, usage, b""))
        for args in (["-v"], ["--vers"]):
            self.assertRegex(run_tksheet(*args).stdout.decode(), r"^tksheet \(thornkeeper\) \d")
        decode_help = run_tksheet("decode", "--help").stdout
        self.assertIn(b"Usage: tksheet decode", decode_help)
        for args in (["decode", "-h"], ["decode", "SHEET", "--he"], ["decode", "a", "b", "-h"]):
            self.assertEqual(run_tksheet(*args).stdout, decode_help, args)

    def test_double_dash_names_a_file_that_begins_with_a_dash(self):
        with open(os.path.join(self.dir, "-notes.txt"), "w") as f:
            f.write("Notes\n")
        result = run_tksheet("encode", "--", "-notes.txt", "-sheet", cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        result = run_tksheet("decode", "--", "-sheet", cwd=self.dir)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"Notes\n", b""))
        # Without "--" such a name is an option.
        for args in (["decode", "-sheet"], ["info", "--bogus", "-sheet"]):
            with self.subTest(args=args):
                result = run_tksheet(*args, cwd=self.dir)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")

    def test_bad_options_are_usage_errors(self):
        cases = [(["-x"], b"tksheet: invalid option -- 'x'\nTry 'tksheet --help'.\n"),
                 (["--bogus"], b"tksheet: unrecognized option '--bogus'\nTry 'tksheet --help'.\n"),
                 (["check", "--x", "f"],
                  b"tksheet check: unrecognized option '--x'\nTry 'tksheet check --help'.\n")]
        for args, stderr in cases:
            with self.subTest(args=args):
                result = run_tksheet(*args)
                self.assertEqual((result.returncode, result.stderr), (2, stderr))

    def test_a_wrong_number_of_file_names_is_told_as_gnu_tools_tell_it(self):
        cases = [(["info"], b"tksheet info: missing file operand\n"),
                 (["encode", "a"], b"tksheet encode: missing file operand after 'a'\n"),
                 (["check"], b"tksheet check: missing file operand\n"),
                 (["decode", "a", "b", "c"], b"tksheet decode: extra operand 'c'\n"),
                 (["info", "a", "b\x1b"], b"tksheet info: extra operand 'b\\x1B'\n")]
        for args, message in cases:
            with self.subTest(args=args):
                result = run_tksheet(*args)
                try_line = f"Try 'tksheet {args[0]} --help'.\n".encode()
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (2, b"", message + try_line))


if __name__ == "__main__":
    unittest.main()
