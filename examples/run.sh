#!/bin/sh
# Runs the bundled example with the programs in the folder $1: kestrin on
# examples/kestrin.in, then the whole kit over the hundred cases in
# examples/cases (dorvak writes the script, zemba stands as program.exe,
# batchrun carries the script out). Each runs in a scratch folder.
set -eu
bin=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/journey"
cp "$examples/kestrin.in" "$work/journey/"
(cd "$work/journey" && "$bin/kestrin")
echo "== kestrin.in"
tr -d '\r' < "$work/journey/kestrin.in"
echo "== kestrin.out"
tr -d '\r' < "$work/journey/kestrin.out"
echo

mkdir "$work/cases"
cp "$examples/cases/"zemba??.in "$work/cases/"
cd "$work/cases"
"$bin/dorvak"
cp "$bin/zemba" program.exe
"$bin/batchrun" dorvak.bat > batchrun.log
echo "== the kit over $(ls zemba??.in | wc -l) cases: year in zembaNN.in, name in zembaNN.out"
for input in zemba??.in; do
  output=${input%.in}.out
  printf '%s  %-8s %s\n' "${input%.in}" "$(tr -d '\r\n' < "$input")" "$(tr -d '\r\n' < "$output")"
done
