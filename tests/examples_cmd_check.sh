#!/usr/bin/env bash
# Runs the setter's cmd example, examples/make_set.cmd, under wine's cmd as
# the README shows it, with the Windows program in PATH, and checks what it
# promises:
#   - the set of examples/pairs.txt, one file a pair named COUNT_CHANCE.in,
#     each the program's own output for its pair, under the C locale and
#     under a German one (the example turns the point into the user's mark);
#   - a case that fails (a chance the program refuses) stops the set with
#     status 1: no file for it, none for the cases after it;
#   - examples/verify_set.cmd passes that set, and names each file of it
#     that was changed or removed, and only those, ending with status 1;
#     with an fc that finds two different files the same (wine's own) it
#     checks nothing and ends with status 1.
# FC is a program that compares as Windows' fc /b does, put in wine's fc's
# place, which compares nothing.
#   examples_cmd_check.sh SOURCES PROGRAM FC EMULATOR...
set -u
sources=$1
program=$2
fc=$3
shift 3
emulator=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/check_common.sh"
# The Windows name of a path of this machine, on wine's drive Z:.
windows_path() {
  local path=${1//\//\\}
  echo "Z:$path"
}

mkdir "$work/bin"
cp "$program" "$work/bin/subseqgen.exe"
export WINEPATH
WINEPATH=$(windows_path "$work/bin")

# Runs the example in folder $1, with pairs.txt beside it, into folder $2 of
# it, under the locale $3; prints what it wrote, and returns its status.
make_set() {
  (cd "$1" && LANG=$3 LC_ALL=$3 "${emulator[@]}" cmd /c make_set.cmd "$2" 2>&1)
}

# Whether the file $1 is the program's output for count $2 and chance $3.
is_case() {
  LANG=C LC_ALL=C "${emulator[@]}" "$work/bin/subseqgen.exe" "$2" "$3" >"$work/expected" 2>/dev/null &&
    cmp -s "$1" "$work/expected"
}

mkdir "$work/whole"
cp "$sources/examples/make_set.cmd" "$sources/examples/verify_set.cmd" "$sources/examples/pairs.txt" "$work/whole/"
# cmd looks in the current folder first.
cp "$fc" "$work/whole/fc.exe"
for locale in C de_DE.UTF-8; do
  folder=set-${locale%%.*}
  report=$(make_set "$work/whole" "$folder" "$locale")
  status=$?
  if [ "$status" -ne 0 ]; then
    fail "under $locale: status $status for a whole set: $report"
    continue
  fi
  expected=$(while read -r count chance; do echo "${count}_$chance.in"; done <"$sources/examples/pairs.txt" | sort)
  made=$(ls "$work/whole/$folder" | sort)
  [ "$made" = "$expected" ] || fail "under $locale it made: $made"
  while read -r count chance; do
    file=$work/whole/$folder/${count}_$chance.in
    [ -f "$file" ] && ! is_case "$file" "$count" "$chance" && fail "under $locale ${file##*/} is not subseqgen $count $chance"
  done <"$sources/examples/pairs.txt"
done

# Runs the verify example in the folder of the whole set on the set $1, under
# the locale $2; prints what it wrote, and returns its status.
verify_set() {
  (cd "$work/whole" && LANG=$2 LC_ALL=$2 "${emulator[@]}" cmd /c .\\verify_set.cmd "$1" 2>&1)
}

for locale in C de_DE.UTF-8; do
  report=$(verify_set set-C "$locale")
  status=$?
  [ "$status" -eq 0 ] || fail "verify_set.cmd under $locale: status $status for the set it checks: $report"
done
# Two sets damaged each in one way: a byte more in one file and a byte
# changed in another; a file removed.
cp -r "$work/whole/set-C" "$work/whole/changed"
printf x >>"$work/whole/changed/10_0.5.in"
sed -i '1s/^./9/' "$work/whole/changed/1000_0.9.in"
cp -r "$work/whole/set-C" "$work/whole/missing"
rm "$work/whole/missing/100_1.in"
for damage in 'changed 1000_0.9.in 10_0.5.in' 'missing 100_1.in'; do
  read -r folder files <<<"$damage"
  report=$(verify_set "$folder" C)
  status=$?
  [ "$status" -eq 1 ] || fail "verify_set.cmd: status $status for the set with $files $folder: $report"
  named=$(tr -d '\r' <<<"$report" | cut -d: -f1 | LC_ALL=C sort | tr '\n' ' ')
  [ "$named" = "$(printf "$folder\\\\%s " $files)" ] ||
    fail "verify_set.cmd named $named for the set with $files $folder: $report"
done
# Under wine's own fc, which finds any two files the same.
mkdir "$work/stub"
cp "$sources/examples/make_set.cmd" "$sources/examples/verify_set.cmd" "$sources/examples/pairs.txt" "$work/stub/"
report=$(cd "$work/stub" && "${emulator[@]}" cmd /c .\\verify_set.cmd ..\\whole\\changed 2>&1)
status=$?
[ "$status" -eq 1 ] && [[ $report == *"fc finds two different files the same"* ]] ||
  fail "verify_set.cmd under wine's fc: status $status: $report"
left=$(ls "$work/whole" | grep -e -fresh-)
[ -z "$left" ] || fail "verify_set.cmd left its fresh sets behind: $left"

# A refused chance in the middle of the list.
mkdir "$work/spoiled"
cp "$sources/examples/make_set.cmd" "$work/spoiled/"
printf '10 0.5\r\n5 x\r\n100 0.5\r\n' >"$work/spoiled/pairs.txt"
report=$(make_set "$work/spoiled" set C)
status=$?
[ "$status" -eq 1 ] || fail "status $status after a failed case: $report"
made=$(ls "$work/spoiled/set" | tr '\n' ' ')
[ "$made" = "10_0.5.in " ] || fail "after a failure in the case 5_x.in, the folder holds: $made"
[ -f "$work/spoiled/set/10_0.5.in" ] && ! is_case "$work/spoiled/set/10_0.5.in" 10 0.5 &&
  fail "10_0.5.in is not subseqgen 10 0.5"

[ "$failed" -eq 0 ] && echo "make_set.cmd makes its set under either locale and stops at a failure;" \
  "verify_set.cmd passes it and names each damaged file"
exit "$failed"
