#!/usr/bin/env bash
# Breaks the program on purpose, one row of mutations.txt at a time, in a
# copy of the tree, and checks that each row's tests fail.
# Usage: tests/mutations/run.sh [--keep DIR] [ROW ...]
set -euo pipefail
exec python3 "$(dirname "$0")/run.py" "$@"
