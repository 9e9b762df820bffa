#!/usr/bin/env bash
# Takes the README pictures docs/images/title.png and docs/images/sheet-page.png
# from the real program in tmux at 80x25, drawn in the 16 PC colours with the
# VGA console font, and docs/images/pdf-page.png, the first page of the
# character sheet printed to a PDF file.
#
#   scripts/screenshots.sh              builds build/ (as run.sh does) and uses it
#   scripts/screenshots.sh BUILD_DIR    uses an existing build as it stands
#   scripts/screenshots.sh BUILD_DIR OUT_DIR
#                                       puts the pictures in OUT_DIR instead, as the
#                                       test that they are up to date does
#
# The pictures come out the same on every run from the same samples, so a
# test compares them with the ones in docs/images.
set -euo pipefail
TK_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$TK_ROOT/scripts/deps.sh"
# console-data holds the 8x16 code page 437 console font.
tk_need_packages tmux python3 console-data poppler-utils
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  tk_need_packages "${TK_BUILD_PACKAGES[@]}"
  tk_build -DTHORNKEEPER_TESTS=OFF
  build="$TK_ROOT/build"
fi
out="${2:-$TK_ROOT/docs/images}"
mkdir -p "$out"
python3 "$TK_ROOT/scripts/screenshots.py" --build "$build" --out "$out"
pdf=$(mktemp -d)
trap 'rm -rf "$pdf"' EXIT
PAPERSIZE=a4 SOURCE_DATE_EPOCH=0 "$build/thornkeeper" --data-dir "$build/sample" \
  --printer "$pdf/character.pdf" --print character
pdftoppm -r 80 -f 1 -l 1 -singlefile -png "$pdf/character.pdf" "$out/pdf-page"
