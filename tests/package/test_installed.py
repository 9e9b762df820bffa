"""The Debian package installed into the system as a user would install it:
the installed program, started from an empty folder, finds the sheets
installed with it, prints them and shows them in a terminal; removing the
package leaves nothing behind. And the source package's own tests
(debian/tests), run by autopkgtest on this machine, pass on it.

It changes the machine, so it runs only as root and only where asked to: in
CI (CI=true) or with THORNKEEPER_SYSTEM_TESTS=1; elsewhere it skips. Outside
CI it never touches a thornkeeper package that was installed before it
started (it skips); CI's machine is CI's own, so there such a package is
removed first and the test installs its own.

THORNKEEPER_BUILD names the build folder whose package/*.deb is installed (and
whose package/*.changes autopkgtest takes).
"""

import fcntl
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from fixtures import start_at_title  # noqa: E402

BUILD = os.environ.get("THORNKEEPER_BUILD", os.path.join(HERE, "..", "..", "build"))
PROGRAM = "/usr/games/thornkeeper"
HELPER = "/usr/lib/games/thornkeeper/thornkeeper-print"
DATA = "/usr/share/games/thornkeeper"
# A user's PATH on Debian, from /etc/profile and /etc/login.defs.
USER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"
LOCK = "/tmp/thornkeeper-system-install.lock"


def installed():
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", "thornkeeper"],
                         capture_output=True, text=True)
    return out.returncode == 0 and "install ok installed" in out.stdout


def apt_get(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "-y", "-qq", "--no-install-recommends", *args], check=True,
                   stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=300)


class InstalledPackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing a package needs root")
        if os.environ.get("CI") != "true" and os.environ.get("THORNKEEPER_SYSTEM_TESTS") != "1":
            raise unittest.SkipTest("changes the system: runs in CI or with THORNKEEPER_SYSTEM_TESTS=1")
        for tool in ("apt-get", "dpkg-query", "tmux", "autopkgtest"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(f"{tool} is not installed")
        debs = glob.glob(os.path.join(BUILD, "package", "thornkeeper_*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"no single package in {BUILD}/package: {debs}")
        cls.deb = os.path.abspath(debs[0])
        changes = glob.glob(os.path.join(BUILD, "package", "thornkeeper_*.changes"))
        if len(changes) != 1:
            raise AssertionError(f"no single .changes file in {BUILD}/package: {changes}")
        cls.changes = os.path.abspath(changes[0])
        # One test of this kind on the machine at a time.
        cls.lock = open(LOCK, "w")
        cls.addClassCleanup(cls.lock.close)
        fcntl.flock(cls.lock, fcntl.LOCK_EX)
        if installed():
            if os.environ.get("CI") != "true":
                raise unittest.SkipTest("a thornkeeper package is installed already; not ours to remove")
            print("a thornkeeper package is installed already: removing it first", file=sys.stderr)
            apt_get("purge", "thornkeeper")
        cls.sample = os.path.join(BUILD, "sample")
        cls.build_program = os.path.join(BUILD, "thornkeeper")

    def setUp(self):
        self.empty = tempfile.mkdtemp(prefix="tk-installed-")
        self.addCleanup(shutil.rmtree, self.empty, ignore_errors=True)
        self.addCleanup(self.purge_if_installed)

    def install(self):
        apt_get("install", self.deb)
        out = subprocess.run(["dpkg-query", "-L", "thornkeeper"], capture_output=True, text=True,
                             check=True)
        self.files = [path for path in out.stdout.splitlines() if path.startswith("/")]

    def purge_if_installed(self):
        if installed():
            apt_get("purge", "thornkeeper")

    def env(self):
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("THORNKEEPER_", "CUPS_")) and name not in ("LPDEST", "PRINTER")}
        env["PATH"] = USER_PATH
        return env

    def expected_printout(self, what):
        """What the build's own program prints from the build's sample files."""
        out = os.path.join(self.empty, f"expected-{what}")
        subprocess.run([self.build_program, "--data-dir", self.sample, "--printer", out,
                        "--print", what], check=True, stdin=subprocess.DEVNULL, env=self.env())
        with open(out, "rb") as f:
            data = f.read()
        os.remove(out)
        return data

    def test_install_run_anywhere_and_remove(self):
        self.install()
        expected = self.expected_printout("rules")
        for path in (PROGRAM, "/usr/games/tksheet", f"{DATA}/TKSUPT1",
                     "/usr/share/doc/thornkeeper/copyright"):
            self.assertIn(path, self.files)

        # From an empty folder, by name through a user's PATH.
        result = subprocess.run(["thornkeeper", "--print", "rules", "--printer", "./rules.prn"],
                                cwd=self.empty, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, env=self.env(), timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        with open(os.path.join(self.empty, "rules.prn"), "rb") as f:
            self.assertEqual(f.read(), expected)
        os.remove(os.path.join(self.empty, "rules.prn"))
        self.check_a_sheet_of_ones_own()

        # In a terminal: the title screen, then the rules on the screen.
        with open(os.path.join(HERE, "..", "..", "data", "rules.txt"), encoding="utf-8") as f:
            title_line = f.read().splitlines()[1].strip()
        term = start_at_title(self, program=PROGRAM, cwd=self.empty, settings={"PATH": USER_PATH})
        term.send_keys("r", "s")
        term.wait_for_text(title_line, timeout=10)
        term.close()
        self.assertEqual(os.listdir(self.empty), [])

        # Removed, it leaves nothing: no file, no folder of its own.
        apt_get("purge", "thornkeeper")
        self.assertFalse(installed())
        left = [path for path in self.files
                if os.path.lexists(path) and not os.path.isdir(path)]
        self.assertEqual(left, [])
        for folder in (DATA, "/usr/share/doc/thornkeeper"):
            self.assertFalse(os.path.exists(folder), folder)
        self.assertIsNone(shutil.which("thornkeeper", path=USER_PATH))

    def check_a_sheet_of_ones_own(self):
        """From a folder that holds one character sheet of one's own: that
        sheet, and the installed rules and instructions for the rest."""
        own = tempfile.mkdtemp(prefix="tk-own-sheet-")
        self.addCleanup(shutil.rmtree, own, ignore_errors=True)
        with open(os.path.join(own, "character.txt"), "w", encoding="utf-8") as f:
            f.write("My own character sheet\n")
        subprocess.run(["tksheet", "encode", "character.txt", "TKSUPT2"], cwd=own, check=True,
                       capture_output=True, env=self.env(), timeout=60)
        installed_rules = subprocess.run(
            [self.build_program, "--data-dir", self.sample, "--printer", "-", "--print", "rules"],
            check=True, stdin=subprocess.DEVNULL, capture_output=True, env=self.env()).stdout
        for what, expected in [("character", b"   My own character sheet\r\n"),
                               ("rules", installed_rules), ("instructions", None)]:
            with self.subTest(what):
                result = subprocess.run(["thornkeeper", "--print", what, "--printer", "-"],
                                        cwd=own, stdin=subprocess.DEVNULL, capture_output=True,
                                        env=self.env(), timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                if what == "character":
                    self.assertTrue(result.stdout.startswith(expected), result.stdout[:80])
                elif expected is not None:
                    self.assertEqual(result.stdout, expected)
                else:
                    with open(f"{DATA}/INSTRUCT.DOC", "rb") as f:
                        first = f.readline().rstrip(b"\r\n")
                    self.assertTrue(result.stdout.startswith(first), result.stdout[:80])

    def test_prints_to_a_queue_and_a_pdf_through_its_helper(self):
        """The installed program links none of the printing libraries; it
        prints through the helper installed with it, from an empty folder."""
        from cupsenv import private_server
        self.install()
        self.assertIn(HELPER, self.files)
        needed = subprocess.run(["readelf", "-dW", PROGRAM], capture_output=True, text=True,
                                check=True).stdout
        for library in ("libcups", "libcairo", "libfontconfig", "libpaper"):
            self.assertNotIn(library, needed)
        cups = private_server(self)
        env = dict(self.env(), **{k: v for k, v in cups.env().items() if k.startswith("CUPS_")})
        # A queue's printout says which job it sent, as lp does; a file's says nothing.
        for printer, told in (("raw", r"thornkeeper: job raw-\d+ sent to raw: \d+ pages?\n"),
                              ("./rules.pdf", "")):
            result = subprocess.run(["thornkeeper", "--print", "rules", "--printer", printer],
                                    cwd=self.empty, stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, env=env, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertRegex(result.stderr, f"^{told}$", printer)
        self.assertTrue(cups.wait_for_job_output("raw").startswith(b"   "))
        with open(os.path.join(self.empty, "rules.pdf"), "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")

    def test_autopkgtest(self):
        """The package's own tests, on this machine (the null test bed)."""
        output = os.path.join(self.empty, "autopkgtest")
        summary = os.path.join(self.empty, "summary")
        result = subprocess.run(["autopkgtest", "-o", output, "--summary-file", summary,
                                 self.changes, "--", "null"],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout[-4000:] + result.stderr[-4000:])
        with open(summary, encoding="utf-8") as f:
            results = f.read().split()
        self.assertEqual(results, ["print-and-pdf", "PASS"])


if __name__ == "__main__":
    unittest.main()
