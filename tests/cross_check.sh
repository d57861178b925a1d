#!/usr/bin/env bash
# Runs the Linux and the Windows build with the same few hundred argument
# pairs and compares what they do: standard output and exit status byte for
# byte, and the report on standard error but for its module name and
# address, the only things in which the builds may differ.
#   cross_check.sh LINUX_PROGRAM WINDOWS_PROGRAM [EMULATOR...]
# EMULATOR runs a Windows program (wine). Ends with status 0 when every pair
# agrees; with 77 (skipped) when LINUX_PROGRAM is empty, as no Linux program
# could be built.
set -u
linux=$1
windows=$2
shift 2
emulator=("$@")
if [ -z "$linux" ]; then
  echo "no C++ compiler for the build machine (g++) to build the Linux program with: install it, or name a Linux build with -DSUBSEQGEN_REFERENCE_PROGRAM=PATH"
  # scripts/test, which runs every leg, sets SUBSEQGEN_CROSS_CHECK_REQUIRED:
  # there the check must not be passed over.
  [ -n "${SUBSEQGEN_CROSS_CHECK_REQUIRED:-}" ] && exit 1
  exit 77
fi
if [ ! -x "$linux" ]; then
  echo "no Linux build at $linux"
  exit 1
fi
export LANG=C LC_ALL=C

# No empty count: Windows cuts the command line wine makes, where a stand-alone
# "" is no argument and the chance moves up into its place, while Linux keeps
# an empty argument where it stands. (An empty chance is the last argument,
# missing on both.)
counts=(-7 -1 0 1 2 3 4 5 7 10 16 31 50 64 99 127 128 150 199 200 201 255 1000 '$1F' 0x40 ' 12' '+9' x)
chances=(0.5 0.3 .25 0.75 1e-1 1 0 -2 0.999999999 5e-1 ' 0.6 ' 0.0000000001 1e0 '0,5' '')
pairs=()
for count in "${counts[@]}"; do
  for chance in "${chances[@]}"; do pairs+=("$count" "$chance"); done
done
total=$((${#pairs[@]} / 2))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs pairs first, first + step, ... with both builds; keeps each result as
# files named by the pair's number.
run_share() {
  local first=$1 step=$2 i
  for ((i = first; i < total; i += step)); do
    local count=${pairs[2 * i]} chance=${pairs[2 * i + 1]}
    "$linux" "$count" "$chance" >"$work/$i.linux.out" 2>"$work/$i.linux.err" </dev/null
    echo $? >"$work/$i.linux.status"
    "${emulator[@]}" "$windows" "$count" "$chance" >"$work/$i.windows.out" 2>"$work/$i.windows.err" </dev/null
    echo $? >"$work/$i.windows.status"
  done
}

# wine starts slowly; a few programs at once keep the check short.
workers=$(nproc)
[ "$workers" -gt 8 ] && workers=8
for ((w = 0; w < workers; ++w)); do run_share "$w" "$workers" & done
wait

# The report's first line without its module name and address.
without_place() { sed -E '1s/^(Exception [A-Za-z]+ in module ).* at [0-9A-F]{8}\./\1M at A./' "$1"; }

failed=0
for ((i = 0; i < total; ++i)); do
  what="arguments [${pairs[2 * i]}] [${pairs[2 * i + 1]}]"
  if ! cmp -s "$work/$i.linux.out" "$work/$i.windows.out"; then
    echo "$what: standard output differs"
    echo "  Linux:   $(od -An -c "$work/$i.linux.out" | head -c 300)"
    echo "  Windows: $(od -An -c "$work/$i.windows.out" | head -c 300)"
    failed=$((failed + 1))
  elif ! cmp -s "$work/$i.linux.status" "$work/$i.windows.status"; then
    echo "$what: exit status $(cat "$work/$i.linux.status") on Linux, $(cat "$work/$i.windows.status") on Windows"
    failed=$((failed + 1))
  elif ! cmp -s <(without_place "$work/$i.linux.err") <(without_place "$work/$i.windows.err"); then
    echo "$what: reports differ"
    echo "  Linux:   $(cat -A "$work/$i.linux.err")"
    echo "  Windows: $(cat -A "$work/$i.windows.err")"
    failed=$((failed + 1))
  fi
done
echo "$((total - failed)) of $total argument pairs agree"
[ "$failed" -eq 0 ]
