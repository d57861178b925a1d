#!/usr/bin/env bash
# Makes the test set of pairs.txt (one case a line: an item count and a keep
# probability), one file a case named by its pair (1000_0.5.in is
# "subseqgen 1000 0.5"), in the folder given (cases_sh by default), and stops
# at the first failure:
#   bash make_set.sh [FOLDER]
# A case that fails or is interrupted (control-C) leaves no file behind.
set -eu
# A point is the decimal mark in every locale.
export LC_ALL=C
pairs=$(dirname "$0")/pairs.txt
folder=${1:-cases_sh}
mkdir -p "$folder"

# The file of the case being made, until it is complete, is removed when the
# script ends: after a failure, and after control-C too (bash then ends by
# SIGINT itself, so that a loop of the caller stops as well).
partial=
trap 'if [ -n "$partial" ]; then rm -f -- "$partial"; fi' EXIT

while read -r count chance; do
  partial=$folder/${count}_$chance.in
  if ! subseqgen "$count" "$chance" >"$partial"; then
    echo "$partial (subseqgen $count $chance) failed" >&2
    exit 1
  fi
  partial=
done <"$pairs"
