#!/usr/bin/env python3
"""Runs one file of Python unittests as one ctest entry.

    run_unittest.py [--record FILE] tests/e2e/test_title_screen.py

Exit status: 0 when every test passed; 1 when one failed, none ran, or a
process a test started is still running at the end; 77 (the entry's
SKIP_RETURN_CODE) when nothing failed but something was skipped, so that
ctest shows the entry as skipped rather than passed.

With --record, every skip is written to FILE, one "test id<TAB>reason" a
line (the file is removed when nothing skipped), for tests/check_skips.py.

The runner makes itself the reaper of its descendants' orphans, so a
process that detaches from its parent (a tmux or screen server, a
`sleep` a script left) is still one of its own. When the tests are done,
what is still running gets a short while to end; then it is named, the
entry fails and it is killed.
"""

import argparse
import ctypes
import errno
import os
import re
import signal
import sys
import time
import unittest

SKIPPED = 77
PR_SET_CHILD_SUBREAPER = 36
# Servers a test stopped may take a moment to go (tmux's kill-server
# returns before its processes have ended).
LEFTOVER_GRACE_S = 3.0


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def _children(pid):
    kids = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return kids
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                kids += [int(k) for k in f.read().split()]
        except OSError:
            pass
    return kids


def _state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return fields[0], fields[19]  # the state and the start time
    except (OSError, IndexError):
        return None, None


def descendants():
    """Every live process below this one, as {(pid, start time): pid}."""
    found = {}
    todo = _children(os.getpid())
    while todo:
        pid = todo.pop()
        state, start = _state(pid)
        if state is None:
            continue
        if state != "Z":
            found[(pid, start)] = pid
        todo += _children(pid)
    return found


def describe(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            words = f.read().rstrip(b"\0").split(b"\0")
        command = b" ".join(words).decode(errors="replace")
    except OSError:
        command = ""
    if not command:
        try:
            with open(f"/proc/{pid}/comm") as f:
                command = f"[{f.read().strip()}]"
        except OSError:
            command = "[gone]"
    return f"{pid} {command}"


def reap():
    """Collects the exit status of every child that has ended."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        except OSError as e:
            if e.errno == errno.EINTR:
                continue
            return
        if pid == 0:
            return


class _Result(unittest.TextTestResult):
    """Notes, after each test, which processes were running, so that a
    leftover can be traced to the test that started it."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.first_seen = {}

    def stopTest(self, test):
        super().stopTest(test)
        for key in descendants():
            self.first_seen.setdefault(key, test.id())


def leftovers(first_seen):
    """What is still running once the tests are done, after a grace period;
    kills it and gives one line for each."""
    deadline = time.monotonic() + LEFTOVER_GRACE_S
    while True:
        reap()
        left = descendants()
        if not left or time.monotonic() >= deadline:
            break
        time.sleep(0.05)
    lines = [describe(pid) + (f"  (running since {first_seen[key]})" if key in first_seen else "")
             for key, pid in sorted(left.items(), key=lambda item: item[1])]
    for pid in left.values():
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    deadline = time.monotonic() + 2.0
    while descendants() and time.monotonic() < deadline:
        reap()
        time.sleep(0.02)
    reap()
    return lines


def test_name(test):
    """A test's id; a class or module set-up that skipped is named as
    module.Class.setUpClass or module.setUpModule, not by unittest's
    "setUpClass (module.Class)"."""
    match = re.fullmatch(r"(\w+) \((.+)\)", test.id())
    return f"{match[2]}.{match[1]}" if match else test.id()


def write_record(path, skipped):
    if not path:
        return
    if not skipped:
        if os.path.exists(path):
            os.remove(path)
        return
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path + ".tmp", "w") as f:
        for test, reason in skipped:
            f.write(f"{test_name(test)}\t{' '.join(str(reason).split())}\n")
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--record", help="file to list the skips in")
    parser.add_argument("file", help="the test file (test_*.py)")
    args = parser.parse_args()

    become_subreaper()
    folder, name = os.path.split(os.path.abspath(args.file))
    sys.path.insert(0, folder)
    suite = unittest.defaultTestLoader.loadTestsFromName(os.path.splitext(name)[0])
    runner = unittest.TextTestRunner(verbosity=2, resultclass=_Result)
    result = runner.run(suite)
    sys.stderr.flush()

    status = 0 if result.wasSuccessful() else 1
    if result.testsRun == 0 and not result.skipped:
        print("no test ran", file=sys.stderr)
        status = 1
    left = leftovers(result.first_seen)
    if left:
        print("processes left running by the tests (now killed):", file=sys.stderr)
        for line in left:
            print("  " + line, file=sys.stderr)
        status = 1
    write_record(args.record, result.skipped)
    if result.skipped:
        print(f"skipped ({len(result.skipped)}):", file=sys.stderr)
        for test, reason in result.skipped:
            print(f"  {test_name(test)}: {reason}", file=sys.stderr)
        if status == 0:
            status = SKIPPED
    return status


if __name__ == "__main__":
    sys.exit(main())
