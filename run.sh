#!/usr/bin/env bash
# Builds the program and starts it on the bundled sample sheets.
set -euo pipefail
TK_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$TK_ROOT/scripts/deps.sh"
tk_need_packages "${TK_BUILD_PACKAGES[@]}"
tk_build -DTHORNKEEPER_TESTS=OFF
sample="$TK_ROOT/build/sample"
args=()
if [ -z "${THORNKEEPER_PRINTER:-}" ] && ! lpstat -d 2>/dev/null | grep -q "system default destination:"; then
  # No printer set up: printouts go to a file beside the sample sheets.
  args=(--printer "$sample/PRINTOUT.TXT")
  echo "No printer is set up: printouts will be added to $sample/PRINTOUT.TXT"
  sleep 1
fi
cd "$sample"
exec "$TK_ROOT/build/thornkeeper" "${args[@]}" "$@"
