#!/bin/sh
# Checks that every C++ file of the source tree (.cpp and .h, outside
# build/) is as clang-format writes it under the tree's .clang-format, and
# names each that is not, with the start of what clang-format would change.
# Usage: format_test.sh SOURCE_DIR CLANG_FORMAT
set -eu
src=$1 format=$2
cd "$src"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
[ -f .clang-format ] || { echo "FAIL: no .clang-format in $src"; exit 1; }

find . \( -path ./build -o -path ./.git \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
  sed 's|^\./||' | sort > "$scratch/files"
[ -s "$scratch/files" ] || { echo "FAIL: no C++ files in $src"; exit 1; }
failures=0
while read -r file; do
  if ! "$format" --style=file "$file" > "$scratch/formatted"; then
    echo "FAIL: clang-format could not read $file"
    failures=$((failures + 1))
  elif ! cmp -s "$file" "$scratch/formatted"; then
    echo "FAIL: $file does not match .clang-format (clang-format -i $file mends it):"
    diff -u "$file" "$scratch/formatted" | sed -n '3,14p'
    failures=$((failures + 1))
  fi
done < "$scratch/files"
[ "$failures" -eq 0 ] || { echo "$failures of $(wc -l < "$scratch/files") C++ files do not match .clang-format"; exit 1; }
echo "all $(wc -l < "$scratch/files") C++ files match .clang-format"
