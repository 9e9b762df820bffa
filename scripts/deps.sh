# Installs what building and testing need on Debian 12, when missing.
# Sourced by run.sh and test.sh. As root it runs apt-get; otherwise it prints
# the one line to run and stops.
tk_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 && apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  else
    echo "Missing packages. Run:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
}

# PDF printouts: cairo with fontconfig, libpaper, and the font they are set in.
TK_BUILD_PACKAGES=(g++ cmake make pkg-config libncurses-dev libcups2-dev libcairo2-dev libpaper-dev
  libhwy-dev fonts-dejavu-core)
# The source package: debian/control's Build-Depends are the build list above,
# less g++ and make (build-essential) and the font; the package test checks
# that they agree.
# ninja-build: the mutation run rebuilds each row's copy of the tree with it, far quicker
# than make where a row changes one file.
TK_TEST_PACKAGES=(libgtest-dev python3 ninja-build tmux screen console-data cups cups-client cups-bsd cups-filters poppler-utils qpdf openssl dpkg-dev groff-base man-db
  lintian binutils build-essential debhelper autopkgtest)
TK_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The benchmarks: Google Benchmark, the terminal harnesses, the pager and the
# text-to-PDF tools they compare with.
TK_BENCH_PACKAGES=(libbenchmark-dev python3 tmux less enscript ghostscript paps poppler-utils)

# Warnings are errors in CI (CI=true, or THORNKEEPER_WERROR=ON as .ci/run sets).
tk_werror() {
  if [ "${THORNKEEPER_WERROR:-}" = ON ] || [ "${CI:-}" = true ]; then echo ON; else echo OFF; fi
}

tk_build() {
  cmake -S "$TK_ROOT" -B "$TK_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTHORNKEEPER_WERROR="$(tk_werror)" "$@" >/dev/null &&
    cmake --build "$TK_ROOT/build" -j"$(nproc)"
}
