"""The test harness itself: tests/run_unittest.py shows a skip as a skip and
fails a file whose tests leave a process running, daemons included; and
tests/check_skips.py fails on every skip its list does not give a reason
for."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "..", "run_unittest.py")
CHECKER = os.path.join(HERE, "..", "check_skips.py")
SKIPPED = 77


class HarnessCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tk-harness-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(textwrap.dedent(text))
        return self.path(name)

    def run_tests(self, body):
        """Runs a test file holding `body` (a TestCase's methods) through the runner."""
        source = "import subprocess, unittest\n\nclass T(unittest.TestCase):\n" + \
            textwrap.indent(textwrap.dedent(body), "    ")
        test_file = self.write("test_sample.py", source)
        return subprocess.run([sys.executable, RUNNER, "--record", self.path("record"), test_file],
                              capture_output=True, text=True, timeout=60, cwd=self.dir)

    def record(self):
        if not os.path.exists(self.path("record")):
            return None
        with open(self.path("record")) as f:
            return f.read()


class RunnerTest(HarnessCase):
    def test_status_shows_pass_skip_and_failure(self):
        cases = [
            ("passed", "def test_a(self):\n    pass\n", 0, None),
            ("one skipped", "def test_a(self):\n    pass\n"
                            "def test_b(self):\n    self.skipTest('no printer here')\n",
             SKIPPED, "test_sample.T.test_b\tno printer here\n"),
            ("class skipped", "@classmethod\ndef setUpClass(cls):\n"
                              "    raise unittest.SkipTest('no tmux')\n"
                              "def test_a(self):\n    pass\n",
             SKIPPED, "test_sample.T.setUpClass\tno tmux\n"),
            ("failed and skipped", "def test_a(self):\n    self.fail()\n"
                                   "def test_b(self):\n    self.skipTest('later')\n",
             1, "test_sample.T.test_b\tlater\n"),
        ]
        for name, body, status, record in cases:
            with self.subTest(name):
                result = self.run_tests(body)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(self.record(), record)

    def test_a_process_left_running_fails_the_file_and_is_killed(self):
        # A child of the test, and a daemon that has left it (its parent
        # gone, in a session of its own); each writes its pid, so that it is
        # ended here should the runner miss it.
        for name, command in [("child", "open('pid', 'w').write(str(subprocess.Popen("
                                        "['sleep', '3600'], stdout=subprocess.DEVNULL, "
                                        "stderr=subprocess.DEVNULL).pid))"),
                              ("daemon", "subprocess.run(['setsid', 'sh', '-c', 'sleep 3600 "
                                         ">/dev/null 2>&1 & echo $! > pid'], check=True)")]:
            with self.subTest(name):
                self.addCleanup(self.end_pid_in, self.path("pid"))
                result = self.run_tests(f"def test_a(self):\n    {command}\n")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("processes left running", result.stderr)
                found = re.search(r"\n  (\d+) sleep 3600", result.stderr)
                self.assertTrue(found, result.stderr)
                pid = int(found[1])
                self.assertFalse(os.path.exists(f"/proc/{pid}"), f"{pid} still runs")

    def end_pid_in(self, path):
        try:
            with open(path) as f:
                os.kill(int(f.read()), signal.SIGKILL)
        except (OSError, ValueError):
            pass

    def test_a_process_that_ends_soon_after_is_no_leftover(self):
        result = self.run_tests("def test_a(self):\n"
                                "    subprocess.Popen(['setsid', 'sleep', '0.5'])\n")
        self.assertEqual(result.returncode, 0, result.stderr)


class CheckerTest(HarnessCase):
    JUNIT = """\
        <?xml version="1.0" encoding="UTF-8"?>
        <testsuite>
          <testcase name="Suite.Ran" status="run"><system-out></system-out></testcase>
          <testcase name="Suite.NeedsAUser" status="notrun">
            <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
            <system-out>x.cc:1: Skipped
        needs an ordinary user
        </system-out></testcase>
          <testcase name="e2e.test_sample" status="notrun">
            <skipped message="SKIP_RETURN_CODE=77"/><system-out></system-out></testcase>
        </testsuite>
        """

    def check(self, allowed):
        self.write("allowed.txt", allowed)
        os.makedirs(self.path("records"), exist_ok=True)
        self.write("records/e2e.test_sample", "test_sample.T.setUpClass\ttmux is not installed\n")
        return subprocess.run([sys.executable, CHECKER, "--records", self.path("records"),
                               "--allowed", self.path("allowed.txt"),
                               self.write("results.xml", self.JUNIT)],
                              capture_output=True, text=True, timeout=60)

    def test_every_unlisted_skip_is_named(self):
        result = self.check("# none\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Suite.NeedsAUser: needs an ordinary user", result.stderr)
        self.assertIn("test_sample.T.setUpClass: tmux is not installed", result.stderr)
        self.assertNotIn("Suite.Ran", result.stderr)

    def test_listed_skips_pass_only_with_a_reason(self):
        both = "Suite.NeedsAUser  runs as root\ntest_sample.T.setUpClass  no terminal\n"
        self.assertEqual(self.check(both).returncode, 0)
        result = self.check("Suite.NeedsAUser\ntest_sample.T.setUpClass  no terminal\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Suite.NeedsAUser has no reason", result.stderr)


if __name__ == "__main__":
    unittest.main()
