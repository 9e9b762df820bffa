#!/usr/bin/env bash
# Checks that the program installs and packages as it should: the source
# package builds with dpkg-buildpackage, twice to the very same bytes, with
# the build dependencies of scripts/deps.sh; source and binary packages pass
# lintian --pedantic; the package holds the programs (built with the distribution's hardening),
# manual pages, sample data and documents in a game's layout and depends on
# the libraries the programs link and the font of PDF printouts; the README's
# links resolve where it is installed; the manual pages format without a
# warning; and a copy installed with `cmake --install` finds its own sample
# data from any folder.
#
# Usage: tests/package/check_package.sh BUILD_DIR   (an already built tree)
# The packages are left in BUILD_DIR/package, for the installed-package test.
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

for tool in cmake dpkg-buildpackage dh dpkg-deb groff lintian readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (packages: cmake build-essential debhelper groff-base lintian binutils)" >&2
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

# --- The Debian package, built from the source package. ----------------------
# Two builds of the same tree in folders of different names and depths give
# the very same bytes: nothing of the build's path, time or settings gets in.
. "$src/scripts/deps.sh"
copy_source() {  # the tracked and new files of the tree, as they are now
  mkdir -p "$1"
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do [ -e "$src/$file" ] && printf '%s\0' "$file"; done |
      tar -C "$src" --null -T - -cf - | tar -C "$1" -xf -
  else
    tar -C "$src" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$1" -xf -
  fi
}
# The builds run beside the terminal and print-server tests, which wait on
# the clock: they take up to 8 processors (ctest counts them) at a lower
# priority.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
build_package() {  # FOLDER UMASK [NAME=VALUE...]: builds FOLDER/thornkeeper into FOLDER
  local folder=$1 mask=$2
  shift 2
  copy_source "$folder/thornkeeper"
  if ! (cd "$folder/thornkeeper" && umask "$mask" &&
    env "$@" DEB_BUILD_OPTIONS="parallel=$jobs" nice -n 10 dpkg-buildpackage -us -uc) \
    </dev/null >"$folder/build.log" 2>&1; then
    tail -n 40 "$folder/build.log" >&2
    fail "dpkg-buildpackage could not build the package in $folder"
    exit 1
  fi
}
# The second build differs in its folder, umask, time zone and locale.
first="$work/one"
second="$work/second/build/of/the/same/tree"
build_package "$first" 022
build_package "$second" 002 TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 LANG=C.UTF-8
listing() {  # a .deb's files with their full times, and their sums
  dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time -f -
  dpkg-deb --ctrl-tarfile "$1" | tar -xOf - ./md5sums
}
for file in "$first"/*.deb; do
  name=$(basename "$file")
  if ! cmp -s "$file" "$second/$name"; then
    fail "two builds of the same tree give different $name:"$'\n'"$(diff \
      <(listing "$file") <(listing "$second/$name"))"
  fi
done
[ "$(cd "$first" && ls ./*.deb)" = "$(cd "$second" && ls ./*.deb)" ] ||
  fail "two builds of the same tree give different packages: $(ls "$first" "$second")"

# A checkout stays clean after dpkg-buildpackage: git ignores whatever the
# build leaves in the tree.
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  left=$(comm -23 <(cd "$first/thornkeeper" && find . -type f -printf '%P\n' | LC_ALL=C sort) \
    <(git -C "$src" ls-files --cached --others --exclude-standard | LC_ALL=C sort) |
    git -C "$src" check-ignore --no-index --stdin -n -v | sed -n 's/^::\t//p')
  [ -z "$left" ] || fail "the package build leaves files that git does not ignore:"$'\n'"$left"
fi

# The source package's build dependencies are the build list of
# scripts/deps.sh, less the compiler and make that build-essential brings and
# the font of PDF printouts, which only the running program needs.
build_depends=$(awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
  on && /^[ \t]/ { print; next } { on = 0 }' "$src/debian/control" |
  sed -E 's/\([^)]*\)|\[[^]]*\]|<[^>]*>//g' | tr ',' '\n' | sed -E 's/^[[:space:]]+|[[:space:]]+$//g' |
  grep -Ev '^(debhelper-compat)?$' | sort)
expected_depends=$(printf '%s\n' "${TK_BUILD_PACKAGES[@]}" | grep -Evx 'g\+\+|make|fonts-dejavu-core' | sort)
[ "$build_depends" = "$expected_depends" ] ||
  fail "debian/control's Build-Depends and scripts/deps.sh's build list differ:"$'\n'"$(diff \
    <(echo "$build_depends") <(echo "$expected_depends"))"

# Debian's own checker on the source and binary packages: no error, no
# warning, nothing pedantic either. (lintian grumbles on standard error when
# run as root; that is not a finding.)
changes=("$first"/thornkeeper_*.changes)
lintian_status=0
lintian_out=$(lintian --pedantic --info "${changes[0]}" 2>/dev/null) || lintian_status=$?
if [ "$lintian_status" -gt 1 ]; then
  fail "lintian could not check ${changes[0]} (status $lintian_status):"$'\n'"$lintian_out"
elif grep -Eq '^[EWIPX]: ' <<<"$lintian_out"; then
  fail "lintian --pedantic finds:"$'\n'"$lintian_out"
fi

# The package and its source, where the installed-package test finds them.
rm -rf "$build/package"
mkdir "$build/package"
cp "$first"/*.deb "$first"/*.dsc "$first"/*.tar.* "$first"/*.changes "$first"/*.buildinfo \
  "$build/package/"
deb=$(ls "$build"/package/thornkeeper_*.deb)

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
if grep -Ev '^\./(usr/.*)? ' <<<"$contents" | grep -q .; then
  fail "the package installs outside /usr:"$'\n'"$(grep -Ev '^\./(usr/.*)? ' <<<"$contents")"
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
# The version debian/changelog gives the package is the program's own.
"$work/root/usr/games/thornkeeper" --version | grep -qx "thornkeeper $(field Version)" ||
  fail "the packaged thornkeeper's --version is not the package's version $(field Version):" \
    "$("$work/root/usr/games/thornkeeper" --version 2>&1 | head -n 1)"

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
