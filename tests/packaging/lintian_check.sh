#!/usr/bin/env bash
# Makes the .deb of a build tree with CPack and runs Debian's package
# checker on it: any error or warning fails. A tag that stands on purpose is
# overridden inside the package, with its reason, so that the users' lintian
# sees the same.
#   lintian_check.sh BUILD_TREE
set -u
tree=$1
export LANG=C LC_ALL=C

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Made under the group-writable mask that many users have (Debian gives it
# to a user whose group is their own): the package's modes must not come
# from the mask of whoever packs it.
if ! (umask 002 && cd "$tree" && cpack -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  exit 1
fi
debs=("$work"/packages/*.deb)
[ -f "${debs[0]}" ] || { echo "cpack made no .deb"; exit 1; }

failed=0
for deb in "${debs[@]}"; do
  # Lintian warns that it runs as root, as the tests may: not a finding.
  report=$(lintian --fail-on error,warning "$deb" 2>"$work/lintian.err")
  status=$?
  grep -v 'running with root privileges is not recommended' "$work/lintian.err"
  if [ "$status" -ne 0 ] || grep -q '^[EW]: ' <<<"$report"; then
    echo "lintian on ${deb##*/} (exit status $status):"$'\n'"$report"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "lintian reports no error and no warning on: ${debs[*]##*/}"
exit "$failed"
