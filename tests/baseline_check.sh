#!/usr/bin/env bash
# The x86-64 program on a processor with nothing beyond the x86-64 baseline
# (qemu's qemu64 model, which refuses AVX instructions): it must run and
# write the same bytes as on this machine, where it takes its widest way.
#   baseline_check.sh QEMU PROGRAM
# Ends with status 0 when every case agrees.
set -u
qemu=$1
program=$2
failed=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Counts across the lanes, blocks and pieces (and a run with workers);
# chances that keep all, most, half, few and none.
for args in "1 0.5" "17 0.3" "513 0.99" "8193 0.5" "70000 0.01" "300000 0.5" "300000 1" "300000 0"; do
  read -r count chance <<<"$args"
  expected=$("$program" "$count" "$chance" | sha256sum)
  # A bound against a hang: a fault in a worker under qemu has been seen
  # to leave the program waiting.
  timeout 60 "$qemu" -cpu qemu64 "$program" "$count" "$chance" >"$out" 2>/dev/null
  status=$?
  got=$(sha256sum <"$out")
  if [ "$status" -ne 0 ] || [ "$got" != "$expected" ]; then
    echo "subseqgen $count $chance without AVX: status $status, $got against $expected"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "the program without AVX writes the same bytes"
exit "$failed"
