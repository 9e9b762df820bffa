#!/usr/bin/env python3
"""PDF printouts against the tools a user would pick to turn text into pages:
enscript writing bare PostScript (no font embedded, nothing compressed),
enscript piped into ps2pdf, and paps (PostScript with its fonts), all given
the program's own text printout of the same sheet, run side by side; and the
program's peak memory at two sizes. Prints a Markdown table.

    bench/pdf_bench.py --build build-bench [--quick]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from run import peak_rss_kib, print_table

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
SAMPLES = ("rules", "character", "sequence", "universe")


def write_sheet(tksheet, folder, size):
    """A sheet of about `size` bytes of real text: the four sample sheets
    (box lines, shades, accented letters, lines of every length) over and
    over. Gives its folder."""
    text = "".join(open(os.path.join(ROOT, "data", name + ".txt"), encoding="utf-8").read()
                   for name in SAMPLES)
    # A stored line costs its characters and two bytes of line end.
    per_copy = len(text) + text.count("\n")
    source = os.path.join(folder, "sheet.txt")
    with open(source, "w", encoding="utf-8") as out:
        out.write(text * max(1, round(size / per_copy)))
    data = os.path.join(folder, f"sheet-{size // MIB}")
    os.makedirs(data, exist_ok=True)
    subprocess.run([tksheet, "encode", source, os.path.join(data, "TKSUPT1")], check=True)
    os.remove(source)
    return data


def run_once(command, **kwargs):
    """Wall and CPU seconds (the command and all it waited for) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, **kwargs)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError(f"{command} ended with status {process.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def pages_of(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    return int(next(line.split()[-1] for line in out.splitlines() if line.startswith("Pages:")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--quick", action="store_true", help="small inputs, for CI")
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.build), "thornkeeper")
    tksheet = os.path.join(os.path.abspath(args.build), "tksheet")
    missing = [tool for tool in ("enscript", "ps2pdf", "paps", "pdfinfo") if not shutil.which(tool)]
    if missing:
        sys.exit(f"pdf_bench: missing {', '.join(missing)} (packages enscript ghostscript paps "
                 "poppler-utils)")
    size = (1 if args.quick else 10) * MIB
    runs = 2 if args.quick else 5
    folder = tempfile.mkdtemp(prefix="tk-bench-pdf-", dir=os.environ.get("TK_BENCH_DIR"))
    env = dict(os.environ, PAPERSIZE="a4", SOURCE_DATE_EPOCH="0")
    rows = []
    try:
        data = write_sheet(tksheet, folder, size)
        printout = os.path.join(folder, "printout.txt")
        subprocess.run([program, "--data-dir", data, "--printer", printout, "--print", "rules"],
                       check=True, env=env)
        pdf = os.path.join(folder, "out.pdf")
        commands = {
            "thornkeeper": [program, "--data-dir", data, "--printer", pdf, "--print", "rules"],
            "enscript": ["enscript", "-q", "-B", "-p", os.path.join(folder, "bare.ps"), printout],
            "enscript into ps2pdf": ["sh", "-c", 'enscript -q -B -p - "$1" | ps2pdf - "$2"', "sh",
                                  printout, os.path.join(folder, "ps2pdf.pdf")],
            "paps": ["sh", "-c", 'paps "$1" > "$2"', "sh", printout,
                     os.path.join(folder, "paps.ps")],
            # Page headers and two pages to a sheet beside the plain PDF,
            # and headers in a text printout beside the plain one.
            "prettyprint": [program, "--data-dir", data, "--printer",
                            os.path.join(folder, "pretty.pdf"), "-o", "prettyprint", "--print",
                            "rules"],
            "number-up=2": [program, "--data-dir", data, "--printer",
                            os.path.join(folder, "two.pdf"), "-o", "number-up=2", "--print",
                            "rules"],
            "text": ["sh", "-c", '"$@" > /dev/null', "sh", program, "--data-dir", data,
                     "--printer", "-", "--print", "rules"],
            "text with prettyprint": ["sh", "-c", '"$@" > /dev/null', "sh", program, "--data-dir",
                                      data, "--printer", "-", "-o", "prettyprint", "--print",
                                      "rules"],
        }
        # The slow ones run fewer times; every round runs each tool once,
        # so that the machine's ups and downs fall on all of them alike.
        counts = {"thornkeeper": runs, "enscript": runs, "paps": max(1, runs // 2),
                  "enscript into ps2pdf": 1 if not args.quick else runs, "prettyprint": runs,
                  "number-up=2": runs, "text": runs, "text with prettyprint": runs}
        times = {name: [] for name in commands}
        for round_number in range(max(counts.values())):
            for name, command in commands.items():
                if round_number < counts[name]:
                    times[name].append(run_once(command, env=env))
        wall = {name: statistics.median(t[0] for t in values) for name, values in times.items()}
        cpu = {name: statistics.median(t[1] for t in values) for name, values in times.items()}
        sheet_mib = os.path.getsize(os.path.join(data, "TKSUPT1")) / MIB
        pages = pages_of(pdf)
        ours = wall["thornkeeper"]
        rows.append((f"PDF of a {sheet_mib:.0f} MiB sheet ({pages} pages), median of "
                     f"{counts['thornkeeper']}", f"{ours:.2f} s wall, {cpu['thornkeeper']:.2f} s CPU",
                     ""))
        targets = {"enscript": "aim: within 5x", "enscript into ps2pdf": "faster (under 1x)",
                   "paps": "at most 0.5x"}
        for name in ("enscript", "enscript into ps2pdf", "paps"):
            rows.append((f"beside {name} (median of {counts[name]})",
                         f"{wall[name]:.2f} s wall, {cpu[name]:.2f} s CPU: "
                         f"{ours / wall[name]:.2f}x", targets[name]))
        for name, plain in (("prettyprint", "thornkeeper"), ("number-up=2", "thornkeeper"),
                            ("text with prettyprint", "text")):
            kind = "PDF" if plain != "text" else "text printout"
            rows.append((f"-o {name.split()[-1]} beside the plain {kind} "
                         f"(medians of {counts[name]})",
                         f"{wall[name]:.2f} s and {wall[plain]:.2f} s wall: "
                         f"{wall[name] / wall[plain]:.2f}x", "within 1.2x"))
        os.remove(printout)
        small = peak_rss_kib(commands["thornkeeper"], stdin=subprocess.DEVNULL)
        shutil.rmtree(data)
        large_data = write_sheet(tksheet, folder, 4 * size)
        large = peak_rss_kib([program, "--data-dir", large_data, "--printer", pdf, "--print",
                              "rules"], stdin=subprocess.DEVNULL)
        rows.append((f"peak memory, PDF of {size // MIB} MiB and of {4 * size // MIB} MiB",
                     f"{small / 1024:.1f} MiB and {large / 1024:.1f} MiB: "
                     f"{(large - small) / small * 100:+.0f} %", "within +25 %"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print_table(rows)


if __name__ == "__main__":
    main()
