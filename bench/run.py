#!/usr/bin/env python3
"""Whole-program measurements: decoding and printing beside cat, on one
repeated line of ASCII and on text like the sample sheets; bytes to the
terminal per page beside a pager (less); memory, the idle title screen,
key-to-screen times and start-up. Prints a Markdown table.

    bench/run.py --build build-bench [--quick]
"""

import argparse
import random
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_text  # noqa: E402

# The end-to-end tests' terminals: tmux, and a plain pseudo-terminal.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from tmuxterm import PtyTerm, TmuxTerm  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE = "The keeper rolls two dice and adds the thorn bonus; ties go to the cha\n"
MIB = 1 << 20


def banner_half_ms():
    with open(os.path.join(ROOT, "src", "shell", "banner.h")) as header:
        return int(re.search(r"kBannerHalfMs = (\d+);", header.read()).group(1))


BANNER_HALF_MS = banner_half_ms()


def print_table(rows):
    """The figures as a Markdown table of measure, figure and target."""
    print("| Measure | Figure | Target |")
    print("|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def write_text(path, size, line=LINE, page_every=40):
    """Text of about `size` bytes: lines of LINE, a page break every 40."""
    page = line * page_every + "\f" if page_every else line
    chunk = page * max(1, (4 * MIB) // len(page))
    with open(path, "w") as out:
        written = 0
        while written < size:
            out.write(chunk)
            written += len(chunk)


def encode(tksheet, text, sheet):
    subprocess.run([tksheet, "encode", text, sheet], check=True)


def timed(action):
    """Wall seconds, CPU seconds (user + system) and system seconds of one
    call of `action`, which starts one child process and waits for it."""
    before = os.times()
    start = time.perf_counter()
    action()
    wall = time.perf_counter() - start
    after = os.times()
    system = after.children_system - before.children_system
    cpu = (after.children_user - before.children_user) + system
    return wall, cpu, system


class Pair:
    """The medians of two commands run in turn: A's and B's wall times, the
    ratio A/B of wall times and of system times taken pair by pair (so that a
    drift of the machine's speed cancels out), A's CPU time and both system
    times."""

    def __init__(self, runs):
        med = statistics.median
        self.a, self.b = med(r[0][0] for r in runs), med(r[1][0] for r in runs)
        self.ratio = med(r[0][0] / r[1][0] for r in runs)
        self.cpu = med(r[0][1] for r in runs)
        self.system_a, self.system_b = med(r[0][2] for r in runs), med(r[1][2] for r in runs)
        # The system time of a short run can be 0 at the clock's 10 ms grain.
        ratios = [r[0][2] / r[1][2] for r in runs if r[1][2] > 0]
        self.system_ratio = med(ratios) if ratios else 0.0


def paired(a, b, runs):
    """A and B in turn, after one warm-up each."""
    a()
    b()
    return Pair([(timed(a), timed(b)) for _ in range(runs)])


def high_water_kib(pid):
    """The process's peak resident memory so far. (The rusage of a child
    also counts the memory of the Python process it was forked from.)"""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def peak_rss_kib(command, **kwargs):
    process = subprocess.Popen(command, **kwargs)
    peak = 0
    while process.poll() is None:
        peak = max(peak, high_water_kib(process.pid))
        time.sleep(0.02)
    if process.returncode != 0:
        raise RuntimeError(f"{command} ended with status {process.returncode}")
    return peak


def percentile(values, share):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(share * (len(values) - 1))))]


def make_sheets(tools, folder, size):
    """The two benchmark sheets: `size` bytes of the repeated line, and of
    text like the sample sheets (fixed seed)."""
    sheets = {}
    for name in ("repeated", "real"):
        text = os.path.join(folder, name + ".txt")
        if name == "real":
            real_text.write_real_text(text, size)
        else:
            write_text(text, size)
        data = os.path.join(folder, name)
        os.makedirs(data, exist_ok=True)
        encode(tools["tksheet"], text, os.path.join(data, "TKSUPT1"))
        os.remove(text)
        sheets[name] = data
    return sheets


def block_loops(tools):
    """The block loop tksheet runs unless told, and every loop it runs
    here (THORNKEEPER_VECTOR names them), as its --version says."""
    line = subprocess.run([tools["tksheet"], "--version"], capture_output=True, check=True,
                          text=True).stdout.splitlines()[1]
    best = line.split()[2]
    return best, line.split("(of ", 1)[1].rstrip(")").split()


def run_quietly(command, env=None):
    with open(os.devnull, "wb") as null:
        subprocess.run(command, stdout=null, check=True, env=env)


def measure_decode(tools, data, runs):
    sheet = os.path.join(data, "TKSUPT1")
    return paired(lambda: run_quietly([tools["tksheet"], "decode", sheet]),
                  lambda: run_quietly(["cat", sheet]), runs)


def measure_loops_on_texts(tools, folder, size, runs, texts):
    """Decoding each text of the family with each wide block loop, beside the
    baseline loop (THORNKEEPER_VECTOR choosing), in one program."""
    rows = []
    best, loops = block_loops(tools)
    baseline = dict(os.environ, THORNKEEPER_VECTOR="baseline")
    for name in texts:
        text = os.path.join(folder, name + ".txt")
        real_text.write_real_text(text, size, kind=real_text.text_kind(name))
        sheet = os.path.join(folder, name + ".sheet")
        encode(tools["tksheet"], text, sheet)
        os.remove(text)
        for loop in loops[1:]:
            chosen = dict(os.environ, THORNKEEPER_VECTOR=loop)
            pair = paired(lambda: run_quietly([tools["tksheet"], "decode", sheet], baseline),
                          lambda: run_quietly([tools["tksheet"], "decode", sheet], chosen), runs)
            mark = " (runs unless told)" if loop == best else ""
            rows.append((f"tksheet decode, {size // MIB} MiB of {name}: baseline loop beside "
                         f"{loop}{mark}", f"{pair.a:.3f} s vs {pair.b:.3f} s: {pair.ratio:.2f}x",
                         "at least 1.3x"))
        os.remove(sheet)
    return rows


def measure_print(tools, data, runs):
    sheet = os.path.join(data, "TKSUPT1")
    out = os.path.join(data, "printout.txt")
    copy = os.path.join(data, "copy")

    def cat_into_file():
        with open(copy, "wb") as target:
            subprocess.run(["cat", sheet], stdout=target, check=True)
        os.remove(copy)

    def print_into_file():
        subprocess.run([tools["thornkeeper"], "--data-dir", data, "--printer", out, "--print",
                        "rules"], check=True, stderr=subprocess.DEVNULL)
        os.remove(out)

    return paired(print_into_file, cat_into_file, runs)


def measure_memory(tools, folder, size):
    """Peak resident memory printing and viewing a sheet of `size` bytes."""
    big = os.path.join(folder, "memory")
    os.makedirs(big, exist_ok=True)
    # Lines of a mebibyte each, so the view reaches the end in few pages.
    text = os.path.join(big, "text")
    long_line = ("thorn " * (MIB // 6)) + "\n"
    write_text(text, size, line=long_line, page_every=None)
    encode(tools["tksheet"], text, os.path.join(big, "TKSUPT1"))
    os.remove(text)
    printing = peak_rss_kib([tools["thornkeeper"], "--data-dir", big, "--printer", "/dev/null",
                             "--print", "rules"], stderr=subprocess.DEVNULL)
    program = PtyTerm([tools["thornkeeper"], "--data-dir", big, "--printer", "/dev/null"], big)
    program.wait_for(b"ver C.2")
    program.send(b"r")
    mark = len(program.output)
    program.send(b"s")
    start = time.perf_counter()
    more, end = b"Press C to continue", b"Press ENTER to continue."
    while program.wait_for_any([more, end], mark, 600 - (time.perf_counter() - start)) == more:
        mark = len(program.output)
        program.send(b"c")
    program.send(b"\r")
    viewing_seconds = time.perf_counter() - start
    program.wait_for(b"ver C.2", mark)
    viewing = high_water_kib(program.process.pid)
    program.send(b"q")
    program.wait_closed()
    program.end()
    shutil.rmtree(big)
    return printing, viewing, viewing_seconds


def banner_cells():
    """Cells one half of the animation changes: the frame and the filled banner cells."""
    with open(os.path.join(ROOT, "src", "shell", "banner.cc")) as source:
        rows = re.findall(r'^\s+"([# ]{66})",', source.read(), re.M)
    return 204 + sum(row.count("#") for row in rows)


def measure_idle(tools, sample, seconds):
    """CPU share and bytes per half of the title animation in tmux at 80x25."""
    if not shutil.which("tmux"):
        return None
    with TmuxTerm(program=tools["thornkeeper"], cwd=sample) as term:
        time.sleep(1.5)

        def cpu_ticks():
            with open(f"/proc/{term.pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])

        before_bytes = len(term.raw())
        before, start = cpu_ticks(), time.perf_counter()
        time.sleep(seconds)
        after, elapsed = cpu_ticks(), time.perf_counter() - start
        term.sync()
        after_bytes = len(term.raw())
    ticks = os.sysconf("SC_CLK_TCK")
    share = (after - before) / ticks / elapsed
    halves = elapsed / (BANNER_HALF_MS / 1000)
    return share, (after_bytes - before_bytes) / halves


def measure_keys(tools, folder, sample, count):
    """Key to screen on the title screen (Q, R) and at the page prompt (C), in ms."""
    results = {}
    quits = []
    for _ in range(count):
        program = PtyTerm([tools["thornkeeper"]], sample)
        program.wait_for(b"ver C.2")
        sent = program.send(b"q")
        quits.append(program.wait_closed() - sent)
        program.end()
    results["Q on the title screen"] = quits

    program = PtyTerm([tools["thornkeeper"]], sample)
    program.wait_for(b"ver C.2")
    times = []
    for _ in range(count):
        mark = len(program.output)
        sent = program.send(b"r")
        times.append(program.wait_for(b"S-Screen", mark) - sent)
        mark = len(program.output)
        program.send(b"q")
        program.wait_for(b"ver C.2", mark)
    results["R on the title screen"] = times
    program.end()

    pages = os.path.join(folder, "pages")
    os.makedirs(pages, exist_ok=True)
    text = os.path.join(pages, "text")
    # The terminal is sent only the cells that change, so each page ends in
    # a line that differs from the last page's in every cell: capitals and
    # small letters by turns, no letter twice in a row.
    rng = random.Random(7)
    marks = []
    for page in range(count + 3):
        letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ" if page % 2 else "abcdefghijklmnopqrstuvwxyz"
        mark = ""
        while len(mark) < 30:
            c = rng.choice(letters)
            if not mark or mark[-1] != c:
                mark += c
        marks.append(mark)
    with open(text, "w") as f:
        for page in range(count + 3):
            for line in range(1, 22):
                f.write(f"Page {page} line {line}\n")
            f.write(marks[page] + "\n")
    encode(tools["tksheet"], text, os.path.join(pages, "TKSUPT1"))
    program = PtyTerm([tools["thornkeeper"], "--data-dir", pages], pages)
    program.wait_for(b"ver C.2")
    program.send(b"rs")
    program.wait_for(b"Press C to continue")
    times = []
    for page in range(1, count + 1):
        mark = len(program.output)
        sent = program.send(b"c")
        times.append(program.wait_for(marks[page].encode(), mark) - sent)
    results["C at the page prompt"] = times
    program.end()
    return {name: [t * 1000 for t in values] for name, values in results.items()}


def page_text(path, size):
    """Text like the sample sheets for paging: no page breaks and no line
    wider than the screen, so that a pager on 22 rows and the program show
    the same 22 lines on every page."""
    real_text.write_real_text(path, size)
    with open(path, encoding="utf-8") as f:
        lines = f.read().replace("\f", "").split("\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(line[:79] for line in lines))


def measure_pages(tools, folder, pages):
    """Bytes to the terminal for each page: the program (C at the page
    prompt) beside less (space) on a terminal of 23 rows, where a page is the
    same 22 lines. Gives both lists, page by page."""
    if not shutil.which("less"):
        return None
    data = os.path.join(folder, "paging")
    os.makedirs(data, exist_ok=True)
    text = os.path.join(data, "text")
    page_text(text, 64 * 1024 if pages < 20 else 256 * 1024)
    encode(tools["tksheet"], text, os.path.join(data, "TKSUPT1"))

    def sizes(program, first, key):
        try:
            for keys in first:
                program.send(keys)
                program.settle()
            counts = []
            for _ in range(pages):
                mark = len(program.output)
                program.send(key)
                program.settle()
                counts.append(len(program.output) - mark)
            return counts
        finally:
            program.end()

    program = PtyTerm([tools["thornkeeper"], "--data-dir", data], data)
    program.wait_for(b"ver C.2")  # the title screen animates: never quiet
    ours = sizes(program, [b"r", b"s"], b"c")
    pager = sizes(PtyTerm(["less", text], data, rows=23, env={"LESS": "", "LESSHISTFILE": "-"}),
                  [b""], b" ")
    return ours, pager


def measure_startup(tools, sample, count):
    times = []
    corner = "╝".encode()
    for _ in range(count):
        program = PtyTerm([tools["thornkeeper"]], sample)
        seen = program.wait_for(b"ver C.2")
        mark = program.output.find(b"ver C.2")
        seen = max(seen, program.wait_for(corner, mark))
        times.append((seen - program.start) * 1000)
        program.send(b"q")
        program.wait_closed()
        program.end()
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--quick", action="store_true", help="small inputs, for CI")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    tools = {name: os.path.join(args.build, name) for name in ("thornkeeper", "tksheet")}
    sample = os.path.join(args.build, "sample")
    quick = args.quick
    rows = []
    folder = tempfile.mkdtemp(prefix="tk-bench-", dir=os.environ.get("TK_BENCH_DIR"))
    try:
        size = (8 if quick else 256) * MIB
        runs = 3 if quick else 5
        sheets = make_sheets(tools, folder, size)
        for name, data in sheets.items():
            real = name == "real"
            label = "sample-like text" if real else "one repeated line"
            decode = measure_decode(tools, data, runs)
            rows.append((f"tksheet decode, {size // MIB} MiB of {label}, vs cat to /dev/null",
                         f"{decode.a:.3f} s vs {decode.b:.3f} s: {decode.ratio:.1f}x", ""))
            printout = measure_print(tools, data, runs)
            rows.append((f"--print to a new file, {size // MIB} MiB of {label}, vs cat into a "
                         "new file",
                         f"{printout.a:.3f} s vs {printout.b:.3f} s: {printout.ratio:.1f}x "
                         f"({printout.cpu:.3f} s of CPU)", "within 2.2x" if real else ""))
            rows.append(("the same, system time",
                         f"{printout.system_a:.3f} s vs {printout.system_b:.3f} s: "
                         + (f"{printout.system_ratio:.2f}x" if printout.system_ratio > 0
                            else "too short to time"), "within 1.1x" if real else ""))
            shutil.rmtree(data)
        texts = ("sample", "boxes-often") if quick else tuple(real_text.TEXTS)
        rows += measure_loops_on_texts(tools, folder, (2 if quick else 256) * MIB,
                                       1 if quick else runs, texts)
        paging = measure_pages(tools, folder, 8 if quick else 40)
        if paging:
            ours, pager = paging
            pairs = statistics.median(a / b for a, b in zip(ours, pager))
            rows.append((f"bytes to the terminal per page of sample-like text, beside less "
                         f"({len(ours)} pages)",
                         f"median {statistics.median(ours):.0f} B vs {statistics.median(pager):.0f} B,"
                         f" in all {sum(ours)} B vs {sum(pager)} B; page by page {pairs:.2f}x",
                         "no more than less"))
        big = (16 if quick else 1024) * MIB
        printing, viewing, seconds = measure_memory(tools, folder, big)
        rows.append((f"peak memory printing {big // MIB} MiB", f"{printing / 1024:.1f} MiB",
                     "under 16 MiB"))
        rows.append((f"peak memory viewing {big // MIB} MiB to the end ({seconds:.1f} s)",
                     f"{viewing / 1024:.1f} MiB", "under 16 MiB"))
        idle = measure_idle(tools, sample, 2 if quick else 10)
        if idle:
            share, per_half = idle
            rows.append(("idle title screen, CPU share of one core", f"{share * 100:.2f} %",
                         "under 1 %"))
            rows.append(("bytes to the terminal per half (cells changed)",
                         f"{per_half:.0f} B ({banner_cells()} cells)", "at most 4096 B"))
        keys = measure_keys(tools, folder, sample, 10 if quick else 50)
        for name, values in keys.items():
            rows.append((f"key to screen: {name} ({len(values)} keys)",
                         f"median {statistics.median(values):.1f} ms, "
                         f"95th {percentile(values, 0.95):.1f} ms",
                         "median < 10 ms, 95th < 60 ms"))
        start = measure_startup(tools, sample, 5 if quick else 20)
        rows.append(("start-up to the first title frame",
                     f"median {statistics.median(start):.1f} ms", "under 30 ms"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print_table(rows)


if __name__ == "__main__":
    main()
