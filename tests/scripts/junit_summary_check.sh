#!/usr/bin/env bash
# scripts/test's reading of ctest's JUnit files, against a fixture in the
# form ctest 3.25 writes: each skip named with its reason (a GoogleTest skip's
# message, a skipping script's last line), a test whose program is missing
# counted as failed, a disabled one as skipped.
#   junit_summary_check.sh SOURCES
set -u
sources=$1
expected="skipped Suite.MountsATmpfs: cannot mount a tmpfs: Operation not permitted
skipped Script.SkipsByStatus: no compiler for the build machine (g++) & no <program> named: \"install it\"
skipped Suite.Disabled: disabled
2 2 3"
actual=$(awk -f "$sources/scripts/junit_summary.awk" "$sources/tests/scripts/junit_fixture.xml")
if [ "$actual" != "$expected" ]; then
  echo "expected:"
  echo "$expected"
  echo "got:"
  echo "$actual"
  exit 1
fi
echo "the summary names each skip and its reason"
