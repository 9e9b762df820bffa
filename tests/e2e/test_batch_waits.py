"""Batch printing tells every wait: a destination that takes nothing (a FIFO
without a reader, a command that never reads) gets a line on standard error
every 30 s saying what the printout waits for, as a print queue does, and a
SIGTERM still ends the program at once.

It runs for 65 s, so it is a file of its own: ctest runs it beside the
others."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from fixtures import DataDir, print_env, thornkeeper

RUN_SECONDS = 65


class BatchWaitsTest(unittest.TestCase):

    def test_every_destination_that_takes_nothing_is_told_every_30_s(self):
        folder = tempfile.mkdtemp(prefix="tk-waits-")
        self.addCleanup(shutil.rmtree, folder, True)
        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)
        # More than the command's pipe holds, so that it fills.
        data = DataDir.made_for(self, {"rules": "A line of the rules, long enough to fill a pipe\n"
                                          * 2000}, instructions=False)
        cases = {
            "a FIFO without a reader": (fifo, f"thornkeeper: waiting for a reader of the FIFO {fifo}"),
            "a command that never reads": ("|sleep 100", 'thornkeeper: waiting for the command '
                                                         '"sleep 100" to read the printout'),
        }
        runs = {}
        for case, (printer, _) in cases.items():
            runs[case] = subprocess.Popen(
                [thornkeeper(), "--data-dir", data.path, "--printer", printer, "--print", "rules"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                text=True, env=print_env(), start_new_session=True)
        for run in runs.values():
            self.addCleanup(self.end, run)
        time.sleep(RUN_SECONDS)
        for case, run in runs.items():
            with self.subTest(case):
                self.assertIsNone(run.poll(), "it ended while it waited")
                started = time.monotonic()
                run.send_signal(signal.SIGTERM)
                _, told = run.communicate(timeout=5)
                self.assertLess(time.monotonic() - started, 1.0)
                self.assertEqual(run.returncode, -signal.SIGTERM, told)
                self.assertEqual(told.splitlines(), [cases[case][1]] * 2)

    @staticmethod
    def end(run):
        # The program and whatever it left of the command.
        try:
            os.killpg(run.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        run.wait()


if __name__ == "__main__":
    unittest.main()
