#!/usr/bin/env bash
# Runs the README's "First test set" commands literally, one after the
# other in one shell, in a copy of the sources (without build trees), and
# checks what the README says of them: each ends with status 0, the last
# line is the verify example's verdict, and cases_sh holds one file a pair
# of examples/pairs.txt, each PROGRAM's own output for its pair.
#   first_test_set_check.sh SOURCES PROGRAM
set -u
sources=$1
program=$2
export LANG=C LC_ALL=C
# The build shares the machine with the other tests.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

source "$(dirname "${BASH_SOURCE[0]}")/check_common.sh"

# The indented lines of the part, up to the first line after them.
commands=$(sed -n '/^## First test set$/,/^## /p' "$sources/README.md" | sed -n '/^    /,/^$/p' | sed -n 's/^    //p')
[ "$(wc -l <<<"$commands")" -eq 4 ] || fail "the part shows other than four commands: $commands"

mkdir "$work/sources"
tar -C "$sources" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/sources" -xf - || exit 1
output=$(cd "$work/sources" && bash -e -c "$commands" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "status $status: $output"
last=$(tail -n 1 <<<"$output")
[ "$last" = "cases_sh: every case is as its pair makes it" ] || fail "the last line is: $last"

made=$(ls "$work/sources/cases_sh" 2>/dev/null | sort)
expected=$(while read -r count chance; do echo "${count}_$chance.in"; done <"$sources/examples/pairs.txt" | sort)
[ "$made" = "$expected" ] || fail "cases_sh holds: $made"
while read -r count chance; do
  file=$work/sources/cases_sh/${count}_$chance.in
  [ -f "$file" ] && ! "$program" "$count" "$chance" | cmp -s - "$file" &&
    fail "${file##*/} is not subseqgen $count $chance"
done <"$sources/examples/pairs.txt"

[ "$failed" -eq 0 ] && echo "the README's first test set: four commands, a set of every pair, verified"
exit "$failed"
