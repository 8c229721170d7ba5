#!/bin/sh
# A newcomer's first steps: in a copy of the source tree with no build in
# it, the README's first set-up command alone (the release build and its
# example), then an install from that build, which must hold exactly what
# install_test.sh wants.
# Usage: first_install_test.sh SOURCE_DIR CMAKE
set -eu
src=$1 cmake=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$scratch/src"
(cd "$src" && tar -cf - --exclude=./build --exclude=./.git .) | (cd "$scratch/src" && tar -xf -)
first=$(awk '/^```/ { if (inside) exit; inside = 1; next } inside' "$src/README.md" | head -n 1)
[ -n "$first" ] || fail "README.md gives no set-up command"
echo "+ $first"
(cd "$scratch/src" && PATH=$(dirname "$cmake"):$PATH sh -eu -c "$first") > "$scratch/setup.log" 2>&1 || {
  cat "$scratch/setup.log"
  fail "the README's first set-up command failed"
}
sh "$src/package/install_test.sh" "$cmake" "$scratch/src/build/release" "$src/man"
