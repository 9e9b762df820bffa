#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests and the end-to-end
# tests in a real terminal (tmux) and with a private print server.
set -euo pipefail
TK_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$TK_ROOT/scripts/deps.sh"
tk_need_packages "${TK_BUILD_PACKAGES[@]}" "${TK_TEST_PACKAGES[@]}"
tk_build -DTHORNKEEPER_TESTS=ON
cd "$TK_ROOT/build"
status=0
# The unit tests first, as many at once as there are processors: some hold a
# helper to a few hundred milliseconds. Then the entries labelled "waits"
# (the end-to-end files, slow printers, the package build), which mostly wait
# on the clock, not on a processor: two for each processor and at least 16 at
# once, so the package build (it counts for 8) never runs alone.
ctest --output-on-failure -j"$(nproc)" -LE waits \
  --output-junit "$TK_ROOT/build/ctest-results.xml" "$@" || status=$?
slots=$(( 2 * $(nproc) ))
[ "$slots" -ge 16 ] || slots=16
ctest --output-on-failure -j"$slots" -L waits \
  --output-junit "$TK_ROOT/build/ctest-waits-results.xml" "$@" || status=$?
# In CI (CI=true) every test runs: a skip fails unless tests/allowed_skips.txt
# gives the reason it cannot be helped there.
if [ "${CI:-}" = true ]; then
  python3 "$TK_ROOT/tests/check_skips.py" --records "$TK_ROOT/build/skips" \
    "$TK_ROOT/build/ctest-results.xml" "$TK_ROOT/build/ctest-waits-results.xml" || status=1
fi
exit "$status"
