#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer, replays the saved corpus
# of each (so a crash once fixed stays fixed), then fuzzes each for a while.
# The targets run side by side, as many at once as there are processors.
# Usage: tests/fuzz/run.sh [SECONDS_PER_TARGET]   (default 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
build=$root/build-fuzz
targets=(sheet_reader sheet_codec key_decoder text_file pdf_pager helper_protocol)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTHORNKEEPER_TESTS=OFF -DTHORNKEEPER_FUZZ=ON -DTHORNKEEPER_WERROR="${THORNKEEPER_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzz}" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each target under both settings of the block loop switch, half the time
# each: the wide loop where the processor runs it, and the baseline loop.
half=$(( seconds / 2 > 0 ? seconds / 2 : 1 ))

# One target, both loops; what it tells goes to $work/$name.out, and its
# status says whether it passed.
fuzz_target() {
  local name=$1 vector corpus=$root/tests/fuzz/corpus/$1 runs
  for vector in wide baseline; do
    local run=(env -u THORNKEEPER_VECTOR)
    [[ $vector == baseline ]] && run=(env THORNKEEPER_VECTOR=baseline)
    "${run[@]}" "$build/${name}_fuzz" -runs=0 "$corpus" >"$work/$name.replay.log" 2>&1 ||
      { cat "$work/$name.replay.log"; echo "$name ($vector): saved corpus fails" >&2; return 1; }
    mkdir -p "$work/$name"
    # The status pipe's flood bound is 256 KiB: its inputs may pass it.
    local limit=()
    [[ $name == helper_protocol ]] && limit=(-max_len=270000)
    mkdir -p "$work/$name.artifacts"
    "${run[@]}" "$build/${name}_fuzz" -max_total_time="$half" -print_final_stats=1 "${limit[@]}" \
      -artifact_prefix="$work/$name.artifacts/" "$work/$name" "$corpus" >"$work/$name.log" 2>&1 ||
      { tail -40 "$work/$name.log"; echo "$name ($vector): crash; the input is kept in $root/build-fuzz" >&2;
        cp "$work/$name.artifacts"/crash-* "$work/$name.artifacts"/leak-* \
          "$work/$name.artifacts"/timeout-* "$build"/ 2>/dev/null || true; return 1; }
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$name.log" | grep -o '[0-9]*$')
    echo "$name ($vector loop): ${half}s, $runs runs, saved corpus $(ls "$corpus" | wc -l) inputs, $(ls "$work/$name" | wc -l) new"
  done
}

# Each fuzzer is one process on one processor.
at_once=$(nproc)
status=0
running=0
for name in "${targets[@]}"; do
  if (( running >= at_once )); then
    wait -n || status=1
    running=$(( running - 1 ))
  fi
  fuzz_target "$name" >"$work/$name.out" 2>&1 &
  running=$(( running + 1 ))
done
while (( running > 0 )); do
  wait -n || status=1
  running=$(( running - 1 ))
done
for name in "${targets[@]}"; do
  cat "$work/$name.out"
done
exit "$status"
