#!/usr/bin/env python3
"""Checks that every folder under src/ includes only folders below it, and
that the system libraries stay in the files that wrap them.

A test (foo_test.cc) is held to the layers as the folder it sits in: it may
include its own folder, the folders below and src/testing, the test support
that makes one test binary (and so may include anything itself). Exits 1
and names every include that reaches sideways or upwards, and every system
header included outside its files.
"""

import fnmatch
import os
import re
import sys

# The system headers that only some files may include (paths under src/).
# A header matches by its name as written in the include, * standing for
# any text.
SYSTEM_HEADERS = [
    # The terminal: curses, terminfo and the tty modes.
    (["curses.h", "ncurses*", "term.h", "termios.h", "sys/termios.h"], ["screen/terminal.cc"]),
    # The print service.
    (["cups/*"], ["printhelper/cups_sink.cc"]),
    # PDF printouts: cairo, its fonts and the system's paper size.
    (["cairo*", "fontconfig/*", "ft2build.h", "freetype*", "paper.h"], ["printhelper/pdf_sink.cc"]),
]

# Folders on one line stand beside each other and must not include each other.
LAYERS = [
    ["base"],
    ["screen", "printer", "reading"],
    ["destinations", "printhelper"],
    ["program"],
    ["sheet", "instructions"],
    ["shell"],
]
LEVEL = {folder: n for n, row in enumerate(LAYERS) for folder in row}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]([^>"]+)[>"]', re.M)


def sources(src, folder):
    for name in sorted(os.listdir(os.path.join(src, folder))):
        if name.endswith((".h", ".cc")):
            with open(os.path.join(src, folder, name), encoding="utf-8") as f:
                yield name, f.read()


def layer_faults(folder, name, text):
    found = []
    for used in INCLUDE.findall(text):
        if used == folder or (used == "testing" and name.endswith("_test.cc")):
            continue
        if used not in LEVEL or LEVEL[used] >= LEVEL[folder]:
            found.append(f"src/{folder}/{name} includes {used}/")
    return found


def system_faults(path, text):
    found = []
    for header in ANY_INCLUDE.findall(text):
        for patterns, allowed in SYSTEM_HEADERS:
            if any(fnmatch.fnmatchcase(header, p) for p in patterns) and path not in allowed:
                found.append(f"src/{path} includes <{header}>, kept to {', '.join(allowed)}")
    return found


def faults(src):
    found = []
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder != "testing" and folder not in LEVEL:
            found.append(f"src/{folder}: a folder that no layer holds")
            continue
        for name, text in sources(src, folder):
            found += system_faults(f"{folder}/{name}", text)
            if folder != "testing":
                found += layer_faults(folder, name, text)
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
