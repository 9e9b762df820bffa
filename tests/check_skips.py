#!/usr/bin/env python3
"""Fails on every skipped test that tests/allowed_skips.txt does not list.

    check_skips.py [--records DIR] RESULTS.xml...

RESULTS are JUnit files: ctest's (--output-junit) or GoogleTest's
(--gtest_output=xml). A skipped ctest entry of Python tests is expanded into
the tests that skipped in it, from the list tests/run_unittest.py wrote for
it in DIR (--record). Each skip is named by its ctest entry, its GoogleTest
name (Suite.Test) or its unittest id (module.Class.test, module.setUpModule).

In CI every test runs: a skip passes only where a reason makes it
unavoidable there, and that reason is written beside its name in the list.
"""

import argparse
import os
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ALLOWED = os.path.join(HERE, "allowed_skips.txt")


def read_allowed(path):
    """{name: reason} from lines "NAME  REASON"; # starts a comment."""
    allowed = {}
    bad = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, _, reason = line.partition(" ")
            if not reason.strip():
                bad.append(f"{path}:{number}: {name} has no reason")
            allowed[name] = reason.strip()
    return allowed, bad


def _reason(case):
    """Why a test that is not a Python entry skipped, from its output."""
    out = case.findtext("system-out") or ""
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines):  # GoogleTest
            return lines[i + 1].strip()
        if line.startswith("SKIP: "):  # the shell tests
            return line[len("SKIP: "):]
    return " ".join(case.find("skipped").get("message", "").split())


def skips(results, records):
    """(name, reason) of every skip in the result files."""
    found = []
    for path in results:
        for case in ET.parse(path).getroot().iter("testcase"):
            if case.find("skipped") is None:
                continue
            name = case.get("name")
            if case.get("result") is not None:  # GoogleTest's own file
                name = f"{case.get('classname')}.{name}"
            record = os.path.join(records, name) if records else None
            if record and os.path.exists(record):
                with open(record, encoding="utf-8") as f:
                    found += [tuple(line.rstrip("\n").split("\t", 1)) for line in f if line.strip()]
            else:
                found.append((name, _reason(case)))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--records", help="the folder of run_unittest.py's skip lists")
    parser.add_argument("--allowed", default=ALLOWED)
    parser.add_argument("results", nargs="+")
    args = parser.parse_args()

    allowed, bad = read_allowed(args.allowed)
    found = skips(args.results, args.records)
    unlisted = [(name, reason) for name, reason in found if name not in allowed]
    for line in bad:
        print(line, file=sys.stderr)
    for name, reason in found:
        if name in allowed:
            print(f"skipped, as allowed: {name} ({allowed[name]})")
    if unlisted:
        where = os.path.relpath(args.allowed, os.path.dirname(HERE))
        print(f"{len(unlisted)} skipped without a reason in {where} (in CI every test runs):",
              file=sys.stderr)
        for name, reason in unlisted:
            print(f"  {name}: {reason}", file=sys.stderr)
    return 1 if unlisted or bad else 0


if __name__ == "__main__":
    sys.exit(main())
