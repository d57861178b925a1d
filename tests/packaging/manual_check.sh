#!/usr/bin/env bash
# Renders the manual page with both formatters that man uses on Debian and
# fails on any warning either gives: mandoc's lint at warning level, and
# groff with every warning turned on.
#   manual_check.sh PAGE
set -u
page=$1
failed=0
mandoc -T lint -W warning "$page" || failed=1
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "$page: no warning from mandoc or groff"
exit "$failed"
