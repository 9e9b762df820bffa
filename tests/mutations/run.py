#!/usr/bin/env python3
"""Breaks the program on purpose, one small change at a time, and checks that
the tests meant to guard each behaviour notice.

The changes are the rows of mutations.txt. The real source tree is never
written: the tree is copied into a work folder and built there once; then for
each row the change is made in the copy, the copy is rebuilt (only what the
change touches), the row's tests are run, and the file is put back. A row
passes when every one of its tests fails. A row whose text is not found in its
file, or is found more than once, fails too, so the table cannot go stale
quietly. Several copies each take rows in turn: most of a row's time is its
tests waiting, not building, and the builds give way to the tests.

Usage: run.py [--keep DIR] [--jobs N] [--workers N] [--find] [--check UNIT_TESTS] [ROW ...]
  ROW          run only the rows whose name contains one of these words
  --keep DIR   build in DIR and leave it there: a later run with the same DIR
               rebuilds only what changed
  --workers N  copies that take rows at once (by default two, or one for every
               four processors this process may use where that is more, at
               most four)
  --find       for a new row: run every unit test on each change and list the
               ones that fail, instead of the row's own tests
  --check UNIT_TESTS
               build nothing: check that every row's text is in its file once
               and that the unit-test binary has the tests the rows name
"""

import argparse
import concurrent.futures
import fnmatch
import glob
import json
import re
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(ROOT, "tests", "mutations", "mutations.txt")
# Seconds for one run of a row's tests. A unit test that runs out of time
# has a wait without a bound, which hides the tests after it: that is a
# fault of the test, and the row fails.
UNIT_TEST_TIMEOUT = 60
CTEST_TIMEOUT = 300
CTEST_PREFIX = "ctest:"


@dataclass
class Row:
    name: str
    line: int
    file: str = ""
    old: str = ""
    new: str = ""
    tests: list = field(default_factory=list)
    build_seconds: float = 0


def unescape(text):
    # \n and \t stand for a line end and a tab; \\ for a backslash.
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in "nt\\":
            out.append({"n": "\n", "t": "\t", "\\": "\\"}[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def read_table(path):
    rows, row, problems = [], None, []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if not line[0].isspace():
                row = Row(line.strip(), number)
                rows.append(row)
                continue
            key, sep, value = line.strip().partition(":")
            value = value.strip()
            if row is None or not sep or key not in ("file", "from", "to", "fail"):
                problems.append(f"{path}:{number}: not a row's line: {line.strip()}")
                continue
            if key == "file":
                row.file = value
            elif key == "from":
                row.old = unescape(value)
            elif key == "to":
                row.new = unescape(value)
            else:
                row.tests.extend(value.split())
    names = set()
    for row in rows:
        if not (row.file and row.old and row.tests):
            problems.append(f"{path}:{row.line}: {row.name} needs file, from and fail")
        if row.old == row.new:
            problems.append(f"{path}:{row.line}: {row.name} changes nothing")
        if row.name in names:
            problems.append(f"{path}:{row.line}: {row.name} is named twice")
        names.add(row.name)
    return rows, problems


def source_files():
    listed = subprocess.run(
        ["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        check=True, capture_output=True).stdout
    return [name for name in listed.decode().split("\0")
            if name and os.path.isfile(os.path.join(ROOT, name))]


def sync_tree(work):
    """Copies the tree into work/src, writing only the files that differ, so a
    kept build there rebuilds only what changed."""
    copy = os.path.join(work, "src")
    names = source_files()
    # Files gone from the tree go from the copy too.
    wanted = set(names)
    for folder, _, files in os.walk(copy):
        for file in files:
            path = os.path.join(folder, file)
            if os.path.relpath(path, copy) not in wanted:
                os.remove(path)
    for name in names:
        source, target = os.path.join(ROOT, name), os.path.join(copy, name)
        with open(source, "rb") as f:
            data = f.read()
        try:
            with open(target, "rb") as f:
                if f.read() == data:
                    continue
        except FileNotFoundError:
            os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        shutil.copymode(source, target)
    return copy


def run(command, log, timeout=None, **kwargs):
    """Runs command with its output into log; gives the exit status, or None
    when it ran out of time (its whole process group is then killed)."""
    with open(log, "wb") as out:
        process = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True, **kwargs)
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()
            return None


def tail(log, lines=30):
    with open(log, errors="replace") as f:
        return "".join(f.readlines()[-lines:])


class Build:
    def __init__(self, copy, build, jobs, logs):
        self.copy, self.build, self.jobs, self.logs = copy, build, jobs, logs

    def configure(self, name="configure.log"):
        log = os.path.join(self.logs, name)
        # Ninja, where it is installed, checks what is out of date faster.
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        if os.path.exists(os.path.join(self.build, "CMakeCache.txt")):
            generator = []  # a kept build keeps its own
        status = run(["cmake", *generator, "-S", self.copy, "-B", self.build,
                      "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DTHORNKEEPER_TESTS=ON",
                      # Without debug information: links take a fraction of the time.
                      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"], log)
        if status != 0:
            sys.exit("mutations: cmake failed:\n" + tail(log))

    def make(self, log, targets=None):
        # At a lower priority: another copy's tests wait on the clock.
        command = ["nice", "-n", "10", "cmake", "--build", self.build, "-j", str(self.jobs)]
        if targets:
            command += ["--target", *targets]
        return run(command, log) == 0

    def ctest_names(self):
        shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=self.build,
                               check=True, capture_output=True).stdout
        return {test["name"] for test in json.loads(shown)["tests"]}

    def gtest_matches(self, pattern):
        listed = subprocess.run([os.path.join(self.build, "thornkeeper_tests"),
                                 "--gtest_list_tests", "--gtest_filter=" + pattern],
                                capture_output=True, text=True).stdout
        return [line for line in listed.splitlines() if line.startswith("  ")]

    def test_all(self, entries, log):
        """Runs many entries at once, the ctest ones side by side: True when
        every one passed."""
        units = [entry for entry in entries if not entry.startswith(CTEST_PREFIX)]
        ctests = [entry[len(CTEST_PREFIX):] for entry in entries if entry.startswith(CTEST_PREFIX)]
        passed = True
        if units:
            command = [os.path.join(self.build, "thornkeeper_tests"),
                       "--gtest_filter=" + ":".join(units), "--gtest_brief=1"]
            passed = run(command, log + ".units", 2 * UNIT_TEST_TIMEOUT, cwd=self.build) == 0
        if ctests:
            pattern = "^(" + "|".join(name.replace(".", "\\.") for name in ctests) + ")$"
            # The end-to-end files mostly wait on the clock: all of them at once.
            command = ["ctest", "--output-on-failure", "--no-tests=error",
                       "-j", str(max(16, 2 * self.jobs)), "-R", pattern]
            passed = run(command, log + ".ctest", CTEST_TIMEOUT, cwd=self.build) == 0 and passed
        return passed

    def test(self, entry, log):
        """Runs one entry of a row's tests: "passed", "failed" or "hung"."""
        if entry.startswith(CTEST_PREFIX):
            name = entry[len(CTEST_PREFIX):]
            command = ["ctest", "--output-on-failure", "--no-tests=error",
                       "-R", "^" + name.replace(".", "\\.") + "$"]
            status = run(command, log, CTEST_TIMEOUT, cwd=self.build)
        else:
            command = [os.path.join(self.build, "thornkeeper_tests"),
                       "--gtest_filter=" + entry, "--gtest_brief=1"]
            status = run(command, log, UNIT_TEST_TIMEOUT, cwd=self.build)
        return "hung" if status is None else "passed" if status == 0 else "failed"


# A constant's whole definition on one line, as the preprocessor gives it:
# "inline constexpr int kScreenPageLines = 22;" (one name, a value without
# braces or commas).
CONSTANT = re.compile(r"^\s*(?:(?:static|inline|const|constexpr)\s+)*constexpr\s+"
                      r"(?:(?:static|inline|const)\s+)*[\w:]+(?:<[\w:, ]*>)?\s+(\w+)"
                      r"\s*=\s*([^;{},]*);\s*$")


def untouched_by(old, new):
    """True when a translation unit, preprocessed before (old) and after (new)
    a change, compiles to the same object: the change is to the value of one
    constant, and no line names it but the definitions of other constants
    that no line names either. An unnamed constant is not in the object.
    Anything else counts as a use: the object is compiled again."""
    old_lines, new_lines = old.split("\n"), new.split("\n")
    if len(old_lines) != len(new_lines):
        return False
    changed = [n for n, (a, b) in enumerate(zip(old_lines, new_lines)) if a != b]
    if len(changed) != 1:
        return False
    was, now = CONSTANT.match(old_lines[changed[0]]), CONSTANT.match(new_lines[changed[0]])
    if not (was and now and was.group(1) == now.group(1)):
        return False
    names = {now.group(1)}
    while True:
        named = re.compile(r"\b(?:" + "|".join(sorted(names)) + r")\b")
        lines = {new.count("\n", 0, found.start()) for found in named.finditer(new)}
        grown = set()
        for number in lines:
            constant = CONSTANT.match(new_lines[number])
            if not constant:
                return False
            if named.search(constant.group(2)):
                grown.add(constant.group(1))
        if grown <= names:
            return True
        names |= grown


def preprocessed(entry):
    """A compile command of `ninja -t compdb` run for its preprocessed text
    only, or None when the command is not one plain compile."""
    words, out = shlex.split(entry["command"]), []
    if "-c" not in words or any(word in ("&&", ";", "|") for word in words):
        return None
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in ("-MT", "-MF", "-MQ", "-o"):
            skip = True
        elif word not in ("-MD", "-MMD"):
            out.append(word)
    done = subprocess.run(out + ["-E"], cwd=entry["directory"], capture_output=True,
                          stdin=subprocess.DEVNULL)
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else None


def dependent_objects(build, path):
    """The compile commands of the objects that include path, as ninja last
    saw them: {object: compile command}."""
    deps = subprocess.run(["ninja", "-C", build.build, "-t", "deps"], check=True,
                          capture_output=True, text=True).stdout
    wanted, objects, current = os.path.normpath(path), set(), None
    for line in deps.splitlines():
        if line and not line[0].isspace():
            current = line.split(":")[0]
        elif current and os.path.normpath(os.path.join(build.build, line.strip())) == wanted:
            objects.add(current)
    listed = subprocess.run(["ninja", "-C", build.build, "-t", "compdb"], check=True,
                            capture_output=True, text=True).stdout
    return {entry["output"]: entry for entry in json.loads(listed)
            if entry.get("output") in objects}


def change_header(build, path, changed):
    """Makes a change to a header that many files include so that only the
    objects it reaches compile again: the others, the same to the byte, are
    kept. Only with ninja, whose deps say who includes what; otherwise, and
    whenever in doubt, the change is made as any other and ninja compiles
    every includer. The header keeps its times, so the objects that are
    to compile again are removed."""
    if not os.path.exists(os.path.join(build.build, "build.ninja")):
        return False
    entries = dependent_objects(build, path)
    with concurrent.futures.ThreadPoolExecutor(build.jobs) as pool:
        before = dict(zip(entries, pool.map(preprocessed, entries.values())))
        with open(path, "w", encoding="utf-8") as f:
            f.write(changed)
        after = dict(zip(entries, pool.map(preprocessed, entries.values())))
    for obj in entries:
        if before[obj] is None or after[obj] is None or not untouched_by(before[obj], after[obj]):
            try:
                os.remove(os.path.join(build.build, obj))
            except FileNotFoundError:
                pass
    return True


def targets_for(row):
    # The unit tests are one binary; a ctest entry may need any program.
    if any(entry.startswith(CTEST_PREFIX) for entry in row.tests):
        return None
    return ["thornkeeper_tests"]


def check_names(build, rows):
    """Every test a row names exists and passes on the unchanged program."""
    problems = []
    known = None
    for row in rows:
        for entry in row.tests:
            if entry.startswith(CTEST_PREFIX):
                if known is None:
                    known = build.ctest_names()
                if entry[len(CTEST_PREFIX):] not in known:
                    problems.append(f"{row.name}: no ctest test named {entry}")
            elif not build.gtest_matches(entry):
                problems.append(f"{row.name}: no unit test matches {entry}")
    return problems


def failing_unit_tests(build, log):
    run([os.path.join(build.build, "thornkeeper_tests"), "--gtest_brief=1"], log,
        2 * UNIT_TEST_TIMEOUT, cwd=build.build)
    with open(log, errors="replace") as f:
        failed = re.findall(r"^\[  FAILED  \] (\S+\.\S+)", f.read(), re.M)
    return sorted(set(failed)) or ["none (or the run crashed: see " + log + ")"]


def text_problem(tree, row):
    """Why the row cannot be made in the tree, or None."""
    try:
        with open(os.path.join(tree, row.file), encoding="utf-8") as f:
            count = f.read().count(row.old)
    except FileNotFoundError:
        return f"{row.file} does not exist"
    if count == 1:
        return None
    where = "is not in" if count == 0 else f"is {count} times in"
    return f"its text {where} {row.file}: {row.old!r}"


def check_table(rows, unit_tests):
    """Without building anything: every row's text is in its file once, and
    every unit test it names is in the unit-test binary given."""
    listed = subprocess.run([unit_tests, "--gtest_list_tests"], check=True,
                            capture_output=True, text=True).stdout
    names, suite = [], ""
    for line in listed.splitlines():
        if not line.startswith(" "):
            suite = line.split()[0]
        else:
            names.append(suite + line.split()[0])
    problems = []
    for row in rows:
        if problem := text_problem(ROOT, row):
            problems.append(f"{row.name}: {problem}")
        for entry in row.tests:
            if not entry.startswith(CTEST_PREFIX) and not fnmatch.filter(names, entry):
                problems.append(f"{row.name}: no unit test matches {entry}")
    for problem in problems:
        print(problem)
    print(f"mutations: {len(rows)} rows, {len(problems)} problems")
    return 1 if problems else 0


def mutate(build, row, logs, find=False):
    """Applies the row, rebuilds and runs its tests. Gives a list of
    problems: empty when every test failed."""
    path = os.path.join(build.copy, row.file)
    problem = text_problem(build.copy, row)
    if problem:
        return [problem]
    with open(path, encoding="utf-8") as f:
        original = f.read()
    log = os.path.join(logs, row.name + ".log")
    kept = keep_objects(build, path)
    try:
        changed = original.replace(row.old, row.new)
        if row.file.endswith(".h") and change_header(build, path, changed):
            os.utime(path, ns=kept[0])
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(changed)
        built = time.monotonic()
        if not build.make(log, ["thornkeeper_tests"] if find else targets_for(row)):
            return ["the changed program does not build:\n" + tail(log)]
        row.build_seconds = time.monotonic() - built
        if find:
            return ["fails: " + " ".join(failing_unit_tests(build, log + ".all"))]
        problems = []
        for entry in row.tests:
            result = build.test(entry, log + "." + entry.replace("/", "_").replace("*", "_"))
            if result == "passed":
                problems.append(f"{entry} still passes")
            elif result == "hung":
                problems.append(f"{entry} hangs instead of failing")
        return problems
    finally:
        with open(path, "w", encoding="utf-8") as f:
            f.write(original)
        put_objects_back(path, kept)


def keep_objects(build, path):
    """What putting a source file back needs: its times and every object of
    the build as it stands (a few megabytes)."""
    saved = {}
    for obj in glob.glob(os.path.join(glob.escape(build.build), "CMakeFiles", "**", "*.o"),
                         recursive=True):
        with open(obj, "rb") as f:
            saved[obj] = f.read()
    stat = os.stat(path)
    return (stat.st_atime_ns, stat.st_mtime_ns), saved


def put_objects_back(path, kept):
    """Puts the source's times back and, where the change made objects anew,
    the objects of the unchanged source: the next build then relinks but
    compiles nothing again, a header's change included."""
    times, saved = kept
    os.utime(path, ns=times)
    for obj, data in saved.items():
        try:
            with open(obj, "rb") as f:
                if f.read() == data:
                    continue
        except FileNotFoundError:
            pass
        with open(obj, "wb") as f:
            f.write(data)
        # Newer than the library that took the changed one, so it goes in.
        os.utime(obj)


def usable_processors():
    # What this process may run on (taskset narrows it), not all there are.
    return len(os.sched_getaffinity(0))


def make_builds(work, count, jobs, logs):
    """Copies of the tree, each configured and built, side by side: the first
    in work itself (what --keep keeps), the others in work/worker-N."""
    builds, failures = [], []

    def make_one(index):
        folder = work if index == 0 else os.path.join(work, f"worker-{index}")
        os.makedirs(folder, exist_ok=True)
        build = Build(sync_tree(folder), os.path.join(folder, "build"), jobs, logs)
        suffix = "" if index == 0 else f"-{index}"
        try:
            build.configure(f"configure{suffix}.log")
        except SystemExit as stop:
            failures.append(str(stop))
            return
        log = os.path.join(logs, f"build{suffix}.log")
        if not build.make(log):
            failures.append("mutations: the unchanged program does not build:\n" + tail(log))
            return
        builds.append((index, build))

    threads = [threading.Thread(target=make_one, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures or len(builds) < count:
        sys.exit(failures[0] if failures else "mutations: a copy could not be made: see " + logs)
    return [build for _, build in sorted(builds, key=lambda pair: pair[0])]


def run_rows(builds, rows, logs, find):
    """Each build takes the next row until none is left; tells each row as
    it ends. Gives how many rows failed."""
    # The rows that run whole end-to-end files first: they take longest, and
    # the short ones after them fill the gaps.
    todo = sorted(rows, key=lambda row: not any(entry.startswith(CTEST_PREFIX)
                                                for entry in row.tests))[::-1]
    lock = threading.Lock()
    failed = [0]

    def tell(row, found, seconds):
        if find:
            print(f"{row.name}: " + " ".join(found), flush=True)
        elif found:
            failed[0] += 1
            print(f"SURVIVED {row.name} ({row.file}, {seconds:.0f} s)", flush=True)
            for problem in found:
                print("    " + problem.replace("\n", "\n    "), flush=True)
        else:
            print(f"caught   {row.name} ({seconds:.1f} s, {row.build_seconds:.1f} s building)",
                  flush=True)

    def work(build):
        while True:
            with lock:
                if not todo:
                    return
                row = todo.pop()
            row_started = time.monotonic()
            try:
                found = mutate(build, row, logs, find)
            except Exception as error:  # the row fails; the other rows go on
                found = [f"the runner failed: {error!r}"]
            with lock:
                tell(row, found, time.monotonic() - row_started)

    threads = [threading.Thread(target=work, args=(build,)) for build in builds]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return failed[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("rows", nargs="*")
    parser.add_argument("--keep", metavar="DIR")
    parser.add_argument("--find", action="store_true")
    parser.add_argument("--check", metavar="UNIT_TESTS")
    processors = usable_processors()
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("TK_JOBS", processors)))
    parser.add_argument("--workers", type=int,
                        default=int(os.environ.get("TK_MUTATION_WORKERS",
                                                   max(min(2, processors),
                                                       min(4, processors // 4)))))
    args = parser.parse_args()

    rows, problems = read_table(TABLE)
    if problems:
        sys.exit("\n".join(problems))
    if args.rows:
        rows = [row for row in rows if any(word in row.name for word in args.rows)]
        if not rows:
            sys.exit("mutations: no row's name contains " + " or ".join(args.rows))
    if args.check:
        return check_table(rows, args.check)

    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="tk-mutations-")
    os.makedirs(work, exist_ok=True)
    logs = os.path.join(work, "logs")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    started = time.monotonic()
    try:
        workers = max(1, min(args.workers, len(rows)))
        builds = make_builds(work, workers, args.jobs, logs)
        build = builds[0]
        problems = [] if args.find else check_names(build, rows)
        entries = [] if args.find else sorted({entry for row in rows for entry in row.tests})
        # All at once first; only when that fails, one by one to name them.
        if entries and not build.test_all(entries, os.path.join(logs, "baseline-all.log")):
            for entry in entries:
                if build.test(entry, os.path.join(logs, "baseline.log")) != "passed":
                    problems.append(f"{entry} fails on the unchanged program:\n"
                                    + tail(os.path.join(logs, "baseline.log")))
        if problems:
            sys.exit("mutations: " + "\n".join(problems))
        failed = run_rows(builds, rows, logs, args.find)
        total = time.monotonic() - started
        if args.find:
            return 0
        print(f"mutations: {len(rows) - failed} of {len(rows)} caught in {total:.0f} s")
        return 1 if failed else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
