#!/usr/bin/env bash
# Runs every build of the program with the same few hundred argument pairs
# and compares what each does with the first (the Linux x86-64 build):
# standard output and exit status byte for byte, and the report on standard
# error but for its module name and address, the only things in which the
# builds may differ. The pairs run in the C locale, and a few more, those of
# the decimal comma among them, under a German one; a count whose pieces
# are made side by side has its output compared by its SHA-256.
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
# Where pieces are made side by side, by chances that keep some and not all.
pairs+=(1000003 0.3 1048577 0.0009765625)
# Under a German locale: the comma opens the fraction, the point is refused.
german_locale=de_DE.UTF-8
comma_pairs=()
for count in 5 200 1000; do
  for chance in 0,5 0.5 0,3 ,25 1e-1 1,0e-1 0,5,5 ' 0,6 ' '' ,; do comma_pairs+=("$count" "$chance"); done
done
comma_pairs+=(1000003 0,3)
if ! locale -a | grep -qix 'de_DE\.utf-\?8'; then
  echo "the locale $german_locale is not installed: the pairs of the decimal comma are passed over"
  comma_pairs=()
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the pairs of the array named PAIRS first, first + step, ... with
# every build under the locale LOCALE; keeps each result as files named by
# TAG, the pair's number and the build's. A count of 524288 or more keeps
# the SHA-256 of its output in place of the output.
#   run_share TAG LOCALE PAIRS FIRST STEP
run_share() {
  local tag=$1 locale=$2 first=$4 step=$5 i b
  local -n list=$3
  for ((i = first; i < ${#list[@]} / 2; i += step)); do
    local count=${list[2 * i]} chance=${list[2 * i + 1]} at=$work/$tag.$i
    for ((b = 0; b < ${#names[@]}; ++b)); do
      eval "local command=(${commands[b]})"
      if [[ $count =~ ^[0-9]+$ ]] && ((count >= 524288)); then
        LANG=$locale LC_ALL=$locale "${command[@]}" "$count" "$chance" 2>"$at.$b.err" </dev/null | sha256sum >"$at.$b.out"
        echo "${PIPESTATUS[0]}" >"$at.$b.status"
      else
        LANG=$locale LC_ALL=$locale "${command[@]}" "$count" "$chance" >"$at.$b.out" 2>"$at.$b.err" </dev/null
        echo $? >"$at.$b.status"
      fi
    done
  done
}

# wine and qemu start slowly; a few programs at once keep the check short.
# The German pass follows the C one, not beside it: wine keeps the locale
# of the last program started from outside in its prefix, for every program
# running there.
workers=$(nproc)
[ "$workers" -gt 8 ] && workers=8
for ((w = 0; w < workers; ++w)); do run_share c C pairs "$w" "$workers" & done
wait
for ((w = 0; w < workers; ++w)); do run_share de "$german_locale" comma_pairs "$w" "$workers" & done
wait

# The report's first line without its module name and address.
without_place() { sed -E '1s/^(Exception [A-Za-z]+ in module ).* at [0-9A-F]{8}\./\1M at A./' "$1"; }

# Compares every build's results of the pairs named PAIRS, kept under TAG,
# with the first build's; counts each difference in `failed`.
#   compare TAG PAIRS WHERE
compare() {
  local tag=$1 where=$3 i b
  local -n list=$2
  for ((i = 0; i < ${#list[@]} / 2; ++i)); do
    local what="arguments [${list[2 * i]}] [${list[2 * i + 1]}]$where" at=$work/$tag.$i
    for ((b = 1; b < ${#names[@]}; ++b)); do
      local first=${names[0]} other=${names[b]}
      if ! cmp -s "$at.0.out" "$at.$b.out"; then
        echo "$what: standard output differs"
        echo "  $first: $(od -An -c "$at.0.out" | head -c 300)"
        echo "  $other: $(od -An -c "$at.$b.out" | head -c 300)"
      elif ! cmp -s "$at.0.status" "$at.$b.status"; then
        echo "$what: exit status $(cat "$at.0.status") on $first, $(cat "$at.$b.status") on $other"
      elif ! cmp -s <(without_place "$at.0.err") <(without_place "$at.$b.err"); then
        echo "$what: reports differ"
        echo "  $first: $(cat -A "$at.0.err")"
        echo "  $other: $(cat -A "$at.$b.err")"
      else
        continue
      fi
      failed=$((failed + 1))
    done
  done
}

failed=0
compare c pairs ""
compare de comma_pairs " under $german_locale"
total=$(((${#pairs[@]} + ${#comma_pairs[@]}) / 2))
echo "$total argument pairs, ${#names[@]} builds (${names[*]}): $failed differences"
[ "$failed" -eq 0 ]
