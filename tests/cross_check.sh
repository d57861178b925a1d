#!/usr/bin/env bash
# Runs every build of the program with the same few hundred argument pairs
# and compares what each does with the first (the Linux x86-64 build):
# standard output and exit status byte for byte, and the report on standard
# error but for its module name and address, the only things in which the
# builds may differ.
#   cross_check.sh NAME COMMAND... PROGRAM [-- NAME COMMAND... PROGRAM]...
# Each build is named, then started by its words: an emulator and its own
# words, if any (wine, qemu-aarch64-static), and last the program. A build
# whose program is missing fails the check. Ends with status 0 when every
# pair agrees in every build; with 77 (skipped) when the first build's
# program is empty, as no Linux program could be built for it.
set -u
export LANG=C LC_ALL=C

names=()
commands=()  # each build's words, one string, split again where it runs
group=()
end_build() {
  if [ ${#group[@]} -lt 2 ]; then
    echo "a build needs a name and a program"
    exit 2
  fi
  names+=("${group[0]}")
  commands+=("$(printf '%q ' "${group[@]:1}")")
  local program=${group[-1]}
  if [ -z "$program" ] && [ ${#names[@]} -eq 1 ]; then
    echo "no C++ compiler for the build machine (g++) to build the Linux program with: install it, or name a Linux build with -DSUBSEQGEN_REFERENCE_PROGRAM=PATH"
    # scripts/test, which runs every leg, sets SUBSEQGEN_CROSS_CHECK_REQUIRED:
    # there the check must not be passed over.
    [ -n "${SUBSEQGEN_CROSS_CHECK_REQUIRED:-}" ] && exit 1
    exit 77
  fi
  if [ ! -f "$program" ]; then
    echo "no ${group[0]} build at $program"
    missing=1
  fi
  group=()
}
missing=0
for word in "$@"; do
  if [ "$word" = "--" ]; then end_build; else group+=("$word"); fi
done
end_build
[ "$missing" -eq 0 ] || exit 1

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
# The edges of the real conversion, with a few counts: on both sides of the
# overflow edge (as the x87 build draws it for 24 digits) and beyond it, the
# denormals down to the smallest and below it, many digits, a tie between two neighbours (0.5 + 2^-65) and the
# values next to it, and 1 - 2^-64 (kept below 1) written out.
edges=(118973149535723176514999e4909 118973149535723176515000e4909 1.2e4932 1e4932 1e-4931 1e-4940 3.6452e-4951
  3.6451995318824746025e-4951 1e-4952 2e-4951
  0.50000000000000000002710505431213761085018632002174854278564453125
  0.50000000000000000002710505431213761085018632002174854278564453124
  0.50000000000000000002710505431213761085018632002174854278564453126
  0.999999999999999999945789891375724778299406170845031738281250
  0.7170944213867187500000000000000000000000000000000000000000000000000000000000000001
  71709442138671875e-17 000000000000000000000000000000000000000000.5 1e-20 12345678901234567890e-20)
for count in 1 5 96 200 1000; do
  for chance in "${edges[@]}"; do pairs+=("$count" "$chance"); done
done
total=$((${#pairs[@]} / 2))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs pairs first, first + step, ... with every build; keeps each result as
# files named by the pair's number and the build's.
run_share() {
  local first=$1 step=$2 i b
  for ((i = first; i < total; i += step)); do
    local count=${pairs[2 * i]} chance=${pairs[2 * i + 1]}
    for ((b = 0; b < ${#names[@]}; ++b)); do
      eval "local command=(${commands[b]})"
      "${command[@]}" "$count" "$chance" >"$work/$i.$b.out" 2>"$work/$i.$b.err" </dev/null
      echo $? >"$work/$i.$b.status"
    done
  done
}

# wine and qemu start slowly; a few programs at once keep the check short.
workers=$(nproc)
[ "$workers" -gt 8 ] && workers=8
for ((w = 0; w < workers; ++w)); do run_share "$w" "$workers" & done
wait

# The report's first line without its module name and address.
without_place() { sed -E '1s/^(Exception [A-Za-z]+ in module ).* at [0-9A-F]{8}\./\1M at A./' "$1"; }

failed=0
for ((i = 0; i < total; ++i)); do
  what="arguments [${pairs[2 * i]}] [${pairs[2 * i + 1]}]"
  for ((b = 1; b < ${#names[@]}; ++b)); do
    first=${names[0]} other=${names[b]}
    if ! cmp -s "$work/$i.0.out" "$work/$i.$b.out"; then
      echo "$what: standard output differs"
      echo "  $first: $(od -An -c "$work/$i.0.out" | head -c 300)"
      echo "  $other: $(od -An -c "$work/$i.$b.out" | head -c 300)"
    elif ! cmp -s "$work/$i.0.status" "$work/$i.$b.status"; then
      echo "$what: exit status $(cat "$work/$i.0.status") on $first, $(cat "$work/$i.$b.status") on $other"
    elif ! cmp -s <(without_place "$work/$i.0.err") <(without_place "$work/$i.$b.err"); then
      echo "$what: reports differ"
      echo "  $first: $(cat -A "$work/$i.0.err")"
      echo "  $other: $(cat -A "$work/$i.$b.err")"
    else
      continue
    fi
    failed=$((failed + 1))
  done
done
echo "$total argument pairs, ${#names[@]} builds (${names[*]}): $failed differences"
[ "$failed" -eq 0 ]
