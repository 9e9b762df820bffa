#!/usr/bin/env bash
# Builds the benchmarks in build-bench (Release) and runs them: the sheet
# reader's Google Benchmark, the whole-program measurements, then PDF
# printouts beside enscript, ps2pdf and paps, and what the print helper
# costs (start-up beside less; bench/print_helper_bench.py --vs-build OLD
# compares printing with a build that printed in-process).
# Usage: bench/run.sh [--quick]
set -euo pipefail
TK_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$TK_ROOT/scripts/deps.sh"
tk_need_packages "${TK_BUILD_PACKAGES[@]}" "${TK_BENCH_PACKAGES[@]}"
cmake -S "$TK_ROOT" -B "$TK_ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release \
  -DTHORNKEEPER_TESTS=OFF -DTHORNKEEPER_BENCH=ON -DTHORNKEEPER_WERROR="$(tk_werror)" >/dev/null
cmake --build "$TK_ROOT/build-bench" -j"$(nproc)" >/dev/null
# The Google Benchmark's second text: like the sample sheets, fixed seed.
real=$(mktemp -d "${TMPDIR:-/tmp}/tk-bench-real-XXXXXX")
trap 'rm -rf "$real"' EXIT
mib=64
[ "${1:-}" = "--quick" ] && mib=4
python3 "$TK_ROOT/bench/real_text.py" "$mib" "$real/text"
"$TK_ROOT/build-bench/tksheet" encode "$real/text" "$real/TKSUPT1"
rm "$real/text"
export TK_BENCH_REAL_SHEET="$real/TKSUPT1"
if [ "${1:-}" = "--quick" ]; then
  TK_BENCH_SHEET_MIB=4 "$TK_ROOT/build-bench/sheet_reader_bench" --benchmark_min_time=0.01
else
  "$TK_ROOT/build-bench/sheet_reader_bench"
fi
python3 "$TK_ROOT/bench/run.py" --build "$TK_ROOT/build-bench" "$@"
python3 "$TK_ROOT/bench/pdf_bench.py" --build "$TK_ROOT/build-bench" "$@"
python3 "$TK_ROOT/bench/print_helper_bench.py" --build "$TK_ROOT/build-bench" "$@"
