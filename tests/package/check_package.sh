#!/usr/bin/env bash
# Checks that the program installs and packages as it should: the Debian
# package holds the programs, manual pages and sample data and depends on the
# libraries the programs link and the font of PDF printouts; the manual pages format without a warning; and
# a copy installed with `cmake --install` works from its own prefix.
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

for tool in cmake cpack dpkg-deb dpkg-shlibdeps groff; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (packages: cmake dpkg-dev groff-base)" >&2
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
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack could not build the package"
  exit 1
fi
debs=("$work"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made ${#debs[@]} .deb files, not one: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}

# Path and permissions of every file, one per line: "./usr/bin/tksheet -rwxr-xr-x".
contents=$(dpkg-deb -c "$deb" | awk '{ print $6, $1 }')
expect_file() {  # path-regex mode-regex
  grep -Eq "^\./usr/$1 $2\$" <<<"$contents" || fail "the package lacks usr/$1 ($2)"
}
expect_file bin/thornkeeper '-rwxr-xr-x'
expect_file bin/tksheet '-rwxr-xr-x'
expect_file 'share/man/man6/thornkeeper\.6(\.gz)?' '-rw-r--r--'
expect_file 'share/man/man1/tksheet\.1(\.gz)?' '-rw-r--r--'
for name in "${samples[@]}"; do
  expect_file "share/thornkeeper/${name//./\\.}" '-rw-r--r--'
done
if grep -Ev '^\./usr/' <<<"$contents" | grep -q .; then
  fail "the package installs outside /usr:"$'\n'"$(grep -Ev '^\./usr/' <<<"$contents")"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = thornkeeper ] || fail "Package is '$(field Package)', not thornkeeper"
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
  cmp -s "$build/sample/$name" "$work/root/usr/share/thornkeeper/$name" ||
    fail "the packaged $name differs from $build/sample/$name"
done
(cd "$work/root/usr/share/thornkeeper" && "$work/root/usr/bin/tksheet" check TKSUPT1 TKSUPT2 TKSUPT3 TKSUPT4) ||
  fail "the packaged tksheet finds the packaged sheets damaged"
"$work/root/usr/bin/thornkeeper" --version | grep -q '^thornkeeper [0-9]' ||
  fail "the packaged thornkeeper does not answer --version"

# --- cmake --install into a prefix of our own. ---------------------------------
prefix="$work/prefix"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "cmake --install failed"
  exit 1
fi
data="$prefix/share/thornkeeper"
"$prefix/bin/tksheet" check "$data/TKSUPT1" || fail "tksheet check of the installed TKSUPT1 failed"
for page in man6/thornkeeper.6 man1/tksheet.1; do
  ls "$prefix/share/man/$page"* >/dev/null 2>&1 || fail "cmake --install left out share/man/$page"
done
# The installed program finds the installed instructions and prints them.
printout="$work/printout.txt"
if ! "$prefix/bin/thornkeeper" --data-dir "$data" --printer "$printout" --print instructions \
  </dev/null >"$work/print.log" 2>&1; then
  cat "$work/print.log" >&2
  fail "the installed thornkeeper could not print the installed instructions"
elif [ ! -s "$printout" ]; then
  fail "printing the installed instructions wrote nothing"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed: $(basename "$deb") (Depends: $depends)"
