#!/usr/bin/env python3
"""What the print helper costs, and what it saves. Prints a Markdown table.

- Start-up: the program from its start to its first full title frame,
  beside less showing the same 25 lines, in turn in the same kind of
  pseudo-terminal; the ratio is taken pair by pair.
- Printing through the helper: a sheet of text like the sample sheets
  (10 MiB; 1 MiB with --quick) printed to a PDF file and to a queue of a
  private print server, by this build and, with --vs-build, by a build that
  prints in-process (one from before the helper), in turn.

    bench/print_helper_bench.py --build build-bench [--vs-build OLD/build-bench] [--quick]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from pdf_bench import write_sheet
from run import MIB, paired, print_table

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import cupsenv  # noqa: E402
from tmuxterm import PtyTerm  # noqa: E402

CORNER = "╝".encode()


def startup_pairs(program, sample, text_file, count):
    ours, pager = [], []
    for _ in range(count):
        run = PtyTerm([program], sample)
        seen = run.wait_for(b"ver C.2")
        seen = max(seen, run.wait_for(CORNER, run.output.find(b"ver C.2")))
        ours.append((seen - run.start) * 1000)
        run.send(b"q")
        run.wait_closed()
        run.end()
        less = PtyTerm(["less", text_file], sample, env={"LESS": "", "LESSHISTFILE": "-"})
        # less has drawn the screen once its last text line stands.
        seen = less.wait_for(b"ver C.2")
        pager.append((seen - less.start) * 1000)
        less.send(b"q")
        less.wait_closed()
        less.end()
    return ours, pager


def screen_text(path):
    """25 lines like the title screen's: its frame, its words."""
    top = "╔" + "═" * 78 + "╗"
    bottom = "╚" + "═" * 78 + "╝"
    middle = ["║" + " " * 78 + "║" for _ in range(21)]
    middle[10] = "║" + "The ultimate role-playing game".center(78) + "║"
    middle[20] = "║" + "ver C.2".center(78) + "║"
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join([top] + middle + [bottom]) + "\n")


def printout(program, data, printer, env):
    def run():
        subprocess.run([program, "--data-dir", data, "--printer", printer, "--print", "rules"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True, env=env)
    return run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--vs-build", help="a build that prints in-process, to compare with")
    parser.add_argument("--quick", action="store_true", help="small inputs, for CI")
    parser.add_argument("--runs", type=int, default=0, help="pairs of printouts (default 5)")
    parser.add_argument("--no-startup", action="store_true", help="printing only")
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.build), "thornkeeper")
    sample = os.path.join(os.path.abspath(args.build), "sample")
    rows = []
    folder = tempfile.mkdtemp(prefix="tk-helper-bench-")
    cups = None
    try:
        if shutil.which("less") and not args.no_startup:
            text = os.path.join(folder, "title.txt")
            screen_text(text)
            ours, pager = startup_pairs(program, sample, text, 5 if args.quick else 20)
            ratio = statistics.median(a / b for a, b in zip(ours, pager))
            rows.append(("start-up to the first full title frame, beside less showing the "
                         "same lines", f"median {statistics.median(ours):.1f} ms vs "
                         f"{statistics.median(pager):.1f} ms: {ratio:.2f}x", "within 1.5x"))
        size = (1 if args.quick else 10) * MIB
        data = write_sheet(os.path.join(os.path.abspath(args.build), "tksheet"), folder, size)
        cups = cupsenv.CupsServer()
        cups.start()
        cups.add_raw_queue("raw")
        env = dict(cups.env(), SOURCE_DATE_EPOCH="1700000000")
        for name in ("THORNKEEPER_PRINTER", "LPDEST", "PRINTER"):
            env.pop(name, None)
        pdf = os.path.join(folder, "out.pdf")
        runs = args.runs or (3 if args.quick else 5)
        for what, printer in (("a PDF file", pdf), ("a print queue", "raw")):
            ours = printout(program, data, printer, env)
            if args.vs_build:
                old = os.path.join(os.path.abspath(args.vs_build), "thornkeeper")
                pair = paired(ours, printout(old, data, printer, env), runs)
                rows.append((f"{size // MIB} MiB of sample-like text to {what}, through the "
                             "helper vs in-process", f"{pair.a:.3f} s vs {pair.b:.3f} s: "
                             f"{pair.ratio:.2f}x", "within 1.1x"))
            else:
                pair = paired(ours, ours, runs)
                rows.append((f"{size // MIB} MiB of sample-like text to {what}, through the "
                             "helper", f"{pair.a:.3f} s", "(--vs-build to compare)"))
    finally:
        if cups is not None:
            cups.cleanup()
        shutil.rmtree(folder, ignore_errors=True)
    print_table(rows)


if __name__ == "__main__":
    main()
