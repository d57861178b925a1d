#!/usr/bin/env bash
# Configures a fuzz tree with a fuzz time given on the command line, then
# again without it, and reads the time each configuration gave the fuzz
# tests: the one given, then the default of 12 seconds.
#   fuzz_time_check.sh SOURCES CLANG
set -u
sources=$1
compiler=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The time that the fuzz test of the integers runs for in the tree.
fuzz_time() {
  grep -o 'fuzz_integer[^)]*-max_total_time=[0-9]*' "$work/fuzz/CTestTestfile.cmake" | sed 's/.*=//'
}

failed=0
configure() {
  cmake -S "$sources" -B "$work" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DSUBSEQGEN_TESTS=OFF \
    -DSUBSEQGEN_FUZZ=ON "$@" >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
}
configure -DSUBSEQGEN_FUZZ_SECONDS=600
[ "$(fuzz_time)" = 600 ] || { echo "given 600 seconds, the tree fuzzes for '$(fuzz_time)'"; failed=1; }
configure
[ "$(fuzz_time)" = 12 ] || { echo "configured again without a time, the tree fuzzes for '$(fuzz_time)'"; failed=1; }
rm -f "$work.log"
[ "$failed" -eq 0 ] && echo "a fuzz time given once holds for that configuration alone"
exit "$failed"
