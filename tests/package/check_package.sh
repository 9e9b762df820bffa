#!/usr/bin/env bash
# Checks that the program installs and packages as it should: the package
# build writes into the build folder only; the Debian package passes lintian
# --pedantic, holds the programs (built with the distribution's hardening),
# manual pages, sample data and documents in a game's layout and depends on
# the libraries the programs link and the font of PDF printouts; the README's
# links resolve where it is installed; the manual pages format without a
# warning; and a copy installed with `cmake --install` finds its own sample
# data from any folder.
#
# Usage: tests/package/check_package.sh BUILD_DIR   (an already built tree)
# Exit status 0: all good; 1: a check failed; 77: a tool is missing (skipped).
set -euo pipefail

build=$(cd "${1:?usage: check_package.sh BUILD_DIR}" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tk-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in cmake cpack dpkg-deb dpkg-shlibdeps groff lintian readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (packages: cmake dpkg-dev groff-base lintian binutils)" >&2
    exit 77
  fi
done

samples=(TKSUPT1 TKSUPT2 TKSUPT3 TKSUPT4 INSTRUCT.DOC CATALOG)

# --- Manual pages: every warning groff can give counts as a failure. ---------
check_man_page() {
  local page=$1
  shift
  local output
  if ! output=$(groff -man -Tutf8 -ww -z "$src/man/$page" 2>&1) || [ -n "$output" ]; then
    fail "groff warns about man/$page:"$'\n'"$output"
  fi
  # As man shows it with no locale: the ASCII device, where troff knows far
  # fewer glyphs than in UTF-8.
  if ! output=$(LANG= LC_ALL= MANWIDTH=80 man -l "$src/man/$page" 2>&1 >/dev/null) || [ -n "$output" ]; then
    fail "man -l warns about man/$page without a locale:"$'\n'"$output"
  fi
  local section
  for section in "$@"; do
    grep -q "^\.SH \"\?$section\"\?\$" "$src/man/$page" || fail "man/$page has no $section section"
  done
}
common_sections=(NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" "SEE ALSO")
check_man_page thornkeeper.6 "${common_sections[@]}" KEYS ENVIRONMENT
check_man_page tksheet.1 "${common_sections[@]}"
for name in THORNKEEPER_PRINTER THORNKEEPER_PRINTER_CHARSET LPDEST PRINTER; do
  grep -q "^\.B.* $name\b" "$src/man/thornkeeper.6" ||
    fail "man/thornkeeper.6 does not describe $name"
done

# --- The Debian package. ------------------------------------------------------
# Built from an empty folder, which must stay empty: the package goes into the
# build folder.
mkdir "$work/elsewhere"
rm -f "$build"/package/*.deb
if ! (cd "$work/elsewhere" && cpack --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack could not build the package"
  exit 1
fi
if [ -n "$(ls -A "$work/elsewhere")" ]; then
  fail "cpack wrote into the folder it was run from: $(ls -A "$work/elsewhere")"
fi
debs=("$build"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made ${#debs[@]} .deb files in $build/package, not one: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}

# Debian's own checker: no error, no warning, nothing pedantic either.
# (lintian grumbles on standard error when run as root; that is not a finding.)
lintian_out=$(lintian --pedantic --info "$deb" 2>/dev/null) || true
if grep -Eq '^[EWIP]: ' <<<"$lintian_out"; then
  fail "lintian --pedantic finds:"$'\n'"$lintian_out"
fi

# Path and permissions of every file, one per line: "./usr/games/tksheet -rwxr-xr-x".
contents=$(dpkg-deb -c "$deb" | awk '{ print $6, $1 }')
expect_file() {  # path-regex mode-regex
  grep -Eq "^\./usr/$1 $2\$" <<<"$contents" || fail "the package lacks usr/$1 ($2)"
}
expect_file games/thornkeeper '-rwxr-xr-x'
expect_file games/tksheet '-rwxr-xr-x'
expect_file lib/games/thornkeeper/thornkeeper-print '-rwxr-xr-x'
expect_file 'share/man/man6/thornkeeper\.6\.gz' '-rw-r--r--'
expect_file 'share/man/man1/tksheet\.1\.gz' '-rw-r--r--'
expect_file 'share/doc/thornkeeper/copyright' '-rw-r--r--'
expect_file 'share/doc/thornkeeper/changelog\.gz' '-rw-r--r--'
for name in "${samples[@]}"; do
  expect_file "share/games/thornkeeper/${name//./\\.}" '-rw-r--r--'
done
if grep -Ev '^\./usr/' <<<"$contents" | grep -q .; then
  fail "the package installs outside /usr:"$'\n'"$(grep -Ev '^\./usr/' <<<"$contents")"
fi
if grep -Eq '^\./usr/(s?bin|local)/' <<<"$contents"; then
  fail "a game's package keeps its programs in /usr/games:"$'\n'"$(grep -E '^\./usr/(s?bin|local)/' <<<"$contents")"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = thornkeeper ] || fail "Package is '$(field Package)', not thornkeeper"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)', not games"
[ -n "$(field Version)" ] || fail "the package has no Version"
[ -n "$(field Maintainer)" ] || fail "the package has no Maintainer"
depends=$(field Depends)
for lib in libncursesw6 libcups2 libcairo2 libpaper1 libc6 libstdc++6 fonts-dejavu-core; do
  grep -Eq "(^|, )${lib//+/\\+}( |,|$)" <<<"$depends" || fail "Depends lacks $lib: '$depends'"
done

# What the package unpacks to: the build's very sample files, and programs
# that still run once stripped.
dpkg-deb -x "$deb" "$work/root"
for name in "${samples[@]}"; do
  cmp -s "$build/sample/$name" "$work/root/usr/share/games/thornkeeper/$name" ||
    fail "the packaged $name differs from $build/sample/$name"
done
(cd "$work/root/usr/share/games/thornkeeper" && "$work/root/usr/games/tksheet" check TKSUPT1 TKSUPT2 TKSUPT3 TKSUPT4) ||
  fail "the packaged tksheet finds the packaged sheets damaged"
"$work/root/usr/games/thornkeeper" --version | grep -q '^thornkeeper [0-9]' ||
  fail "the packaged thornkeeper does not answer --version"

# The distribution's hardening, as readelf shows it: position-independent,
# full RELRO with immediate binding, the stack protector and fortified calls.
for binary in "$work/root/usr/games/thornkeeper" "$work/root/usr/games/tksheet" \
  "$work/root/usr/lib/games/thornkeeper/thornkeeper-print"; do
  program=$(basename "$binary")
  readelf -hW "$binary" | grep -q 'Type:.*DYN' || fail "$program is not position-independent"
  readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$program has no RELRO segment"
  readelf -dW "$binary" | grep -Eq 'FLAGS.*\bNOW\b|BIND_NOW' || fail "$program lacks immediate binding"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program is not built with the stack protector"
  grep -Eq '__[a-z_]+_chk@' <<<"$symbols" || fail "$program is not built with _FORTIFY_SOURCE"
done

# The program itself loads only what the screen needs: the print service's
# library, cairo, fontconfig and libpaper are the print helper's alone.
needed=$(readelf -dW "$work/root/usr/games/thornkeeper" | grep NEEDED || true)
if grep -Eq 'lib(cups|cairo|fontconfig|paper|freetype)' <<<"$needed"; then
  fail "thornkeeper links what only its print helper should:"$'\n'"$needed"
fi
readelf -dW "$work/root/usr/lib/games/thornkeeper/thornkeeper-print" | grep -q 'NEEDED.*libcups' ||
  fail "thornkeeper-print does not link libcups"

# The README and the pages it links to, where the package installs them:
# every relative link and picture resolves.
doc="$work/root/usr/share/doc/thornkeeper"
for page in "$doc/README.md" "$doc"/docs/*.md; do
  while IFS= read -r target; do
    case $target in http://* | https://* | \#*) continue ;; esac
    [ -e "$(dirname "$page")/${target%%#*}" ] ||
      fail "${page#"$doc"/} links to $target, which the package does not install beside it"
  done < <(grep -oE '\]\([^)]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//')
done

# --- cmake --install into a prefix of our own. ---------------------------------
prefix="$work/prefix"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "cmake --install failed"
  exit 1
fi
data="$prefix/share/games/thornkeeper"
"$prefix/games/tksheet" check "$data/TKSUPT1" || fail "tksheet check of the installed TKSUPT1 failed"
for page in man6/thornkeeper.6 man1/tksheet.1; do
  ls "$prefix/share/man/$page"* >/dev/null 2>&1 || fail "cmake --install left out share/man/$page"
done
# Started from an empty folder, the installed program finds the instructions
# installed with it and prints them.
mkdir "$work/empty"
printout="$work/printout.txt"
if ! (cd "$work/empty" && env -u THORNKEEPER_DATA "$prefix/games/thornkeeper" --printer "$printout" \
  --print instructions) </dev/null >"$work/print.log" 2>&1; then
  cat "$work/print.log" >&2
  fail "the installed thornkeeper could not print the installed instructions"
elif [ ! -s "$printout" ]; then
  fail "printing the installed instructions wrote nothing"
fi

# And it prints a PDF through the print helper installed with it.
if ! (cd "$work/empty" && env -u THORNKEEPER_DATA "$prefix/games/thornkeeper" --printer \
  "$work/printout.pdf" --print rules) </dev/null >"$work/print-pdf.log" 2>&1; then
  cat "$work/print-pdf.log" >&2
  fail "the installed thornkeeper could not print a PDF through its installed helper"
elif [ "$(head -c 5 "$work/printout.pdf")" != "%PDF-" ]; then
  fail "printing to a PDF through the installed helper wrote no PDF"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed: $(basename "$deb") (Depends: $depends)"
