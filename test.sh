#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests and the end-to-end
# tests in a real terminal (tmux) and with a private print server.
set -euo pipefail
TK_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$TK_ROOT/scripts/deps.sh"
tk_need_packages "${TK_BUILD_PACKAGES[@]}" "${TK_TEST_PACKAGES[@]}"
tk_build -DTHORNKEEPER_TESTS=ON
cd "$TK_ROOT/build"
ctest --output-on-failure -j"$(nproc)" "$@"
