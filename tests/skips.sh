#!/bin/sh
# What the tests skipped, and why: for each build under build/ whose tests
# have run, each reason a test gave for its skip (GoogleTest's "Skipped"
# and the scripts' "skipped:" lines of the last CTest run's log), with the
# number of tests it skipped.
# Usage: sh tests/skips.sh [BUILD_ROOT]
set -eu
root=${1:-build}
found=0
for log in "$root"/*/Testing/Temporary/LastTest.log; do
  [ -f "$log" ] || continue
  found=1
  echo "${log%%/Testing/*}:"
  awk 'skip { print; skip = 0 } / Skipped$/ { skip = 1 } sub(/^skipped: /, "")' "$log" | sort | uniq -c
done
[ "$found" -eq 1 ] || { echo "no build under $root/ has run its tests" >&2; exit 1; }
