#!/usr/bin/env bash
# Copies the sources into two folders, builds the program alone in a fresh
# tree inside each, makes its packages there, and checks that the two
# programs and the two sets of packages are the same bytes.
#   reproducible_check.sh SOURCES PROGRAM_FILE_NAME CMAKE_ARGUMENT...
set -u
sources=$1
program=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Paths of different lengths: a path that reached the image would also move
# what follows it.
copies=("$work/a" "$work/another-copy/b")
# The programs must agree on their own, with no SOURCE_DATE_EPOCH, from
# which the GNU linker would take the time in a PE header. Only the packages
# take their file times from it, as scripts/package sets it from the last
# commit.
unset SOURCE_DATE_EPOCH
package_time=1767225600

for copy in "${copies[@]}"; do
  mkdir -p "$copy"
  tar -C "$sources" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf - || exit 1
  if ! { cmake -S "$copy" -B "$copy/build" -DSUBSEQGEN_TESTS=OFF "$@" &&
    cmake --build "$copy/build" --target subseqgen &&
    (cd "$copy/build" && SOURCE_DATE_EPOCH=$package_time cpack -B "$copy/packages"); } >"$work/log" 2>&1; then
    cat "$work/log"
    exit 1
  fi
done

failed=0
cmp "${copies[0]}/build/$program" "${copies[1]}/build/$program" || failed=1
packages=0
for package in "${copies[0]}"/packages/*.*; do
  [ -f "$package" ] || continue
  packages=$((packages + 1))
  cmp "$package" "${copies[1]}/packages/${package##*/}" || failed=1
done
[ "$packages" -gt 0 ] || { echo "cpack made no package"; failed=1; }
[ "$failed" -eq 0 ] && echo "the same $program and the same $packages packages from two folders"
exit "$failed"
