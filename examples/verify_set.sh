#!/usr/bin/env bash
# Checks a stored test set against pairs.txt: makes each case again and
# compares it with its file in the folder given (cases_sh by default), named
# as make_set.sh names it. Names each file that differs or is missing, and
# ends with status 1 when there is one, or when a case cannot be made:
#   bash verify_set.sh [FOLDER]
set -eu
# A point is the decimal mark in every locale.
export LC_ALL=C
pairs=$(dirname "$0")/pairs.txt
folder=${1:-cases_sh}
fresh=$(mktemp)
trap 'rm -f -- "$fresh"' EXIT

differing=0
while read -r count chance; do
  stored=$folder/${count}_$chance.in
  if ! subseqgen "$count" "$chance" >"$fresh"; then
    echo "subseqgen $count $chance failed: $stored not checked" >&2
    exit 1
  fi
  if [ ! -f "$stored" ]; then
    echo "$stored: missing"
    differing=1
  elif ! cmp -s -- "$fresh" "$stored"; then
    echo "$stored: differs from subseqgen $count $chance"
    differing=1
  fi
done <"$pairs"
[ "$differing" -eq 0 ] && echo "$folder: every case is as its pair makes it"
exit "$differing"
