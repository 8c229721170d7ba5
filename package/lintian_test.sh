#!/bin/sh
# Makes the Debian package from the build and checks it with lintian,
# Debian's own check of packages, which must report no error and no
# warning; its overrides of what is so on purpose must all be used (an
# override that matches nothing is reported as information).
# Usage: lintian_test.sh CPACK BUILD_DIR
set -eu
cpack=$1 build=$2
command -v lintian > /dev/null || { echo "skipped: lintian is not installed to check the package"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"
  fail "cpack failed"
}
set -- "$scratch"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single .deb"
# As root lintian says that it would rather not be; nothing else on its
# standard error counts.
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$1" > "$scratch/report" 2> "$scratch/err" || {
  cat "$scratch/report" "$scratch/err"
  fail "lintian finds errors or warnings in $(basename "$1")"
}
cat "$scratch/report"
grep -q '^[EW]:' "$scratch/report" && fail "lintian reports an error or a warning"
if grep -q 'unused-override\|mismatched-override' "$scratch/report"; then
  fail "an override matches nothing that lintian reports"
fi
echo "lintian finds no error and no warning in $(basename "$1")"
