#!/usr/bin/env bash
# Makes a test set, one file a case (1.in, 2.in, ...), in the folder given
# (cases by default), and stops at the first failure:
#   bash make_set.sh [FOLDER]
# A case that fails or is interrupted (control-C) leaves no file behind.
set -eu
# A point is the decimal mark in every locale.
export LC_ALL=C
folder=${1:-cases}
mkdir -p "$folder"

# The file of the case being made, until it is complete, is removed when the
# script ends: after a failure, and after control-C too (bash then ends by
# SIGINT itself, so that a loop of the caller stops as well).
partial=
trap 'if [ -n "$partial" ]; then rm -f -- "$partial"; fi' EXIT

n=0
for count in 1 10 100 1000 100000; do
  for chance in 0 0.1 0.5 0.9 1; do
    n=$((n + 1))
    partial=$folder/$n.in
    if ! subseqgen "$count" "$chance" >"$partial"; then
      echo "case $n (subseqgen $count $chance) failed" >&2
      exit 1
    fi
    partial=
  done
done
