#!/usr/bin/env python3
"""Checks that every folder under src/ includes only folders below it.

Tests (*_test.cc) and src/testing may include anything: they make one test
binary. Exits 1 and names every include that reaches sideways or upwards.
"""

import os
import re
import sys

# Folders on one line stand beside each other and must not include each other.
LAYERS = [
    ["base"],
    ["screen", "printer", "reading"],
    ["program"],
    ["sheet", "instructions"],
    ["shell"],
]
LEVEL = {folder: n for n, row in enumerate(LAYERS) for folder in row}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def faults(src):
    found = []
    for folder in sorted(os.listdir(src)):
        if folder == "testing":
            continue
        if folder not in LEVEL:
            found.append(f"src/{folder}: a folder that no layer holds")
            continue
        for name in sorted(os.listdir(os.path.join(src, folder))):
            if name.endswith("_test.cc") or not name.endswith((".h", ".cc")):
                continue
            with open(os.path.join(src, folder, name), encoding="utf-8") as f:
                text = f.read()
            for used in INCLUDE.findall(text):
                if used == folder:
                    continue
                if used not in LEVEL or LEVEL[used] >= LEVEL[folder]:
                    found.append(f"src/{folder}/{name} includes {used}/")
    return found


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
    found = faults(src)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
