#!/usr/bin/env bash
# Line coverage of the code a fuzz target reaches from its saved corpus (and
# from the inputs a run of SECONDS more finds): builds the targets with
# clang's source-based coverage, replays the corpus and reports the lines
# of FILES covered. docs/reliability.md gives the figures.
# Usage: tests/fuzz/coverage.sh TARGET [SECONDS] [FILE...]
#   tests/fuzz/coverage.sh helper_protocol 60 src/printer/helper_protocol.cc
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
name=$1
seconds=${2:-0}
shift $(( $# > 1 ? 2 : 1 ))
build=$root/build-fuzz-coverage
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTHORNKEEPER_TESTS=OFF -DTHORNKEEPER_FUZZ=ON -DTHORNKEEPER_HARDENING=OFF \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$build" -j8 --target "${name}_fuzz" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$root/tests/fuzz/corpus/$name
limit=()
[[ $name == helper_protocol ]] && limit=(-max_len=270000)
mkdir -p "$work/found"
if (( seconds > 0 )); then
  LLVM_PROFILE_FILE=$work/fuzzing.profraw "$build/${name}_fuzz" -max_total_time="$seconds" \
    "${limit[@]}" "$work/found" "$corpus" >/dev/null 2>&1
fi
report() {
  LLVM_PROFILE_FILE=$work/$1.profraw "$build/${name}_fuzz" -runs=0 "${limit[@]}" "${@:2}" \
    >/dev/null 2>&1
  llvm-profdata merge -sparse "$work/$1.profraw" -o "$work/$1.profdata"
  echo "== $1: $(find "${@:2}" -type f | wc -l) inputs"
  llvm-cov report ${FUNCTIONS:+-show-functions} "$build/${name}_fuzz" -instr-profile="$work/$1.profdata" "${FILES[@]}" |
    sed "s|$root/||"
}
FILES=()
for file in "$@"; do FILES+=("$root/$file"); done
report saved "$corpus"
(( seconds > 0 )) && report "saved+found" "$corpus" "$work/found"
exit 0
