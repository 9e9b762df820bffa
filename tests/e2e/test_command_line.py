"""The command line as users of GNU tools expect it, and where the program
looks for its sheets: --data-dir, THORNKEEPER_DATA, the current folder when
it holds any of the files, the installed folder."""

import os
import shutil
import tempfile
import unittest

from fixtures import (SMALL_LINES, DataDir, print_env, run, run_program, sheet_printout,
                      thornkeeper, tksheet)

USAGE_ERROR = 2


class ConventionsTest(unittest.TestCase):

    def test_help_and_version(self):
        for program, args, words in [
            # A PDF is made anew by --print only: a session's printouts are kept.
            (thornkeeper(), ["--help"], ["-h, --help", "THORNKEEPER_DATA", "--copies",
                                         "made anew by --print; the full-screen program adds",
                                         "cut to a beginning no other name has (c, char)"]),
            (thornkeeper(), ["-h"], ["Usage: thornkeeper"]),
            (thornkeeper(), ["--version"], ["thornkeeper 1.", '"ver C.2"']),
            (tksheet(), ["--help"], ["Usage: tksheet"]),
            (tksheet(), ["--version"], ["tksheet (thornkeeper) 1."]),
        ]:
            with self.subTest(program=os.path.basename(program), args=args):
                result = run([program, *args], text=True)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                for word in words:
                    self.assertIn(word, result.stdout)
                # Output that cannot be written is a failure, not a silent success.
                with open("/dev/full", "w") as full:
                    result = run([program, *args], stdout=full, text=True)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("No space left on device", result.stderr)

    def test_usage_errors(self):
        for args, message in [
            (["rules"], "thornkeeper: unexpected argument 'rules' (to print it: --print rules)"),
            (["--", "--help"], "thornkeeper: unexpected argument '--help'"),
            (["--bogus"], "thornkeeper: unrecognized option '--bogus'"),
            (["--printer"], "thornkeeper: option '--printer' needs a value"),
            (["--print", "rules", "-P", "1 "], "thornkeeper: --pages takes a list such as 3, 2-4 "
             "or 1,3,5-: a blank is not allowed: write '1'"),
            (["--print", "rules", "-P", "12345678901234567890"], "thornkeeper: --pages takes a "
             "list such as 3, 2-4 or 1,3,5-: '12345678901234567890' is too large: no printout "
             "has more than 999999999 pages"),
            (["--print", "rules", "-P", "table"], "thornkeeper: --pages takes a list such as 3, "
             "2-4 or 1,3,5-: 'table' does not begin with a page number from 1; for the printer, "
             "write -d table"),
            (["--print", "cx"], "thornkeeper: --print takes rules, character, sequence, universe "
             "or instructions, or several of them parted by commas, not 'cx'"),
        ]:
            with self.subTest(args=args):
                result = run_program(*args, text=True)
                self.assertEqual(result.returncode, USAGE_ERROR)
                self.assertEqual(result.stderr, message + "\nTry 'thornkeeper --help'.\n")
                self.assertEqual(result.stdout, "")

    def test_double_dash_ends_the_options(self):
        data = DataDir.made_for(self, {"rules": SMALL_LINES})
        result = run_program("--data-dir", data.path, "--printer=-", "--print", "rules", "--")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, sheet_printout(SMALL_LINES))

    def test_a_beginning_of_a_parts_name_prints_that_part(self):
        data = DataDir.made_for(self, {"character": SMALL_LINES})
        for part in ("character", "char", "c"):
            with self.subTest(part=part):
                result = run_program("--data-dir", data.path, "-d", "-", "--print", part)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, sheet_printout(SMALL_LINES))


class DataFolderTest(unittest.TestCase):
    """Each case prints the rules to standard output and tells by its text
    which folder it came from."""

    @classmethod
    def setUpClass(cls):
        cls.folders = {}
        for name in ("option", "environment", "current"):
            data = DataDir.made_for(cls, {"rules": f"from the {name} folder\n"}, instructions=False)
            cls.folders[name] = data.path
        cls.empty = tempfile.mkdtemp(prefix="tk-empty-")
        cls.addClassCleanup(shutil.rmtree, cls.empty)

    def printed_from(self, args, cwd, **env):
        result = run_program(*args, "--printer", "-", "--print", "rules", cwd=cwd,
                             env=print_env(**env), text=True)
        return result.returncode, result.stdout.strip(" \r\n\f"), result.stderr

    def test_the_order(self):
        option, environment, current = (self.folders[n] for n in ("option", "environment",
                                                                  "current"))
        for case, args, cwd, env, expected in [
            ("--data-dir first", ["--data-dir", option], current,
             {"THORNKEEPER_DATA": environment}, "option"),
            ("then THORNKEEPER_DATA", [], current, {"THORNKEEPER_DATA": environment},
             "environment"),
            ("then the current folder", [], current, {}, "current"),
            ("an empty THORNKEEPER_DATA counts as none", [], current, {"THORNKEEPER_DATA": ""},
             "current"),
        ]:
            with self.subTest(case):
                self.assertEqual(self.printed_from(args, cwd, **env),
                                 (0, f"from the {expected} folder", ""))

    def test_a_file_that_is_nowhere_names_every_folder_looked_in(self):
        # Only CATALOG in the current folder, no rules in THORNKEEPER_DATA's:
        # the report names each folder and how to choose another.
        folder = tempfile.mkdtemp(prefix="tk-catalog-only-")
        self.addCleanup(shutil.rmtree, folder)
        open(os.path.join(folder, "CATALOG"), "w").close()
        status, _, error = self.printed_from([], folder, THORNKEEPER_DATA=self.empty)
        self.assertEqual(status, 1)
        self.assertIn(f"TKSUPT1 is in none of the folders looked in: THORNKEEPER_DATA "
                      f"{self.empty}, the current folder {folder}, the install folder "
                      f"{self.installed()} (not there); put it in one of them, or name a folder "
                      "that holds it with --data-dir or THORNKEEPER_DATA; error 53 at location "
                      "31.", error)

    @staticmethod
    def installed():
        return os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(thornkeeper()))),
                            "share/games/thornkeeper")

    def test_a_sheet_of_ones_own_beside_the_others(self):
        # THORNKEEPER_DATA holds one character sheet of one's own; the rules
        # and the instructions come from the current folder.
        own = DataDir.made_for(self, {"character": "my own character sheet\n"}, instructions=False)
        for what, expected in [("character", "my own character sheet"),
                               ("rules", "from the current folder")]:
            with self.subTest(what):
                result = run_program("--printer", "-", "--print", what, cwd=self.folders["current"],
                                     env=print_env(THORNKEEPER_DATA=own.path), text=True)
                self.assertEqual((result.returncode, result.stdout.strip(" \r\n\f"),
                                  result.stderr), (0, expected, ""))

    def test_from_an_empty_folder_the_installed_folder(self):
        # The build's program is not installed: the folder it would have been
        # installed with is named as not there, beside the program's own folder.
        status, _, error = self.printed_from([], self.empty)
        self.assertEqual(status, 1)
        self.assertIn(f"the install folder {self.installed()} (not there); ", error)
        self.assertIn("; error 76 at location 31.", error)

    def test_help_says_the_install_folder_is_not_there(self):
        result = run_program("--help", text=True)
        self.assertIn(f"     {self.installed()}\n"
                      "     (not there: this copy of the program is not installed)\n",
                      result.stdout)

    def test_a_named_folder_must_be_there(self):
        missing = os.path.join(self.empty, "missing")
        plain = os.path.join(self.folders["option"], "TKSUPT1")
        for args, env, message in [
            (["--data-dir", missing], {}, f"--data-dir {missing}: no such folder"),
            (["--data-dir", plain], {}, f"--data-dir {plain}: not a folder"),
            ([], {"THORNKEEPER_DATA": missing}, f"THORNKEEPER_DATA {missing}: no such folder"),
        ]:
            with self.subTest(args=args, env=env):
                status, out, error = self.printed_from(args, self.folders["current"], **env)
                self.assertEqual((status, out), (USAGE_ERROR, ""))
                self.assertEqual(error, f"thornkeeper: {message}\nTry 'thornkeeper --help'.\n")


if __name__ == "__main__":
    unittest.main()
