#!/bin/sh
# Checks a .zip of programs for another system: it holds exactly the
# programs, byte for byte as built, and a page in plain ASCII text with
# CR LF line ends for each. With -s OBJDUMP, the programs must also hold no
# debugging sections, as OBJDUMP -h lists a program's sections.
# Usage: zip_test.sh [-s OBJDUMP] ZIP PROGRAM...
set -eu
objdump=
if [ "$1" = -s ]; then
  objdump=$2
  shift 2
fi
zip=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

[ -f "$zip" ] || fail "no $zip"
zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
(cd "$scratch" && cmake -E tar xf "$zip") || fail "$zip does not unpack"
(cd "$scratch" && ls | sort) > "$scratch/.got"
for program in "$@"; do
  name=$(basename "$program")
  echo "$name"
  echo "${name%.*}.txt"
done | sort > "$scratch/.wanted"
diff -u "$scratch/.wanted" "$scratch/.got" || fail "$zip holds other files than the programs and their pages"

for program in "$@"; do
  name=$(basename "$program")
  page=$scratch/${name%.*}.txt
  cmp -s "$program" "$scratch/$name" || fail "$name in the zip is not the one built"
  if [ -n "$objdump" ]; then
    "$objdump" -h "$scratch/$name" > "$scratch/.sections" || fail "$objdump cannot read $name"
    grep -q '^ *[0-9]' "$scratch/.sections" || fail "$objdump lists no sections of $name"
    if grep -q ' \.debug' "$scratch/.sections"; then
      fail "$name holds debugging sections: $(grep -o '\.debug[a-z_.]*' "$scratch/.sections" | tr '\n' ' ')"
    fi
  fi
  title=$(echo "${name%.*}" | tr a-z A-Z)
  head -n 1 "$page" | grep -q "^$title(1) " || fail "${name%.*}.txt does not start with the page's title"
  grep -q '^NAME' "$page" && grep -q '^DIAGNOSTICS' "$page" || fail "${name%.*}.txt lacks its sections"
  [ "$(LC_ALL=C tr -d '\r\n -~' < "$page" | wc -c)" -eq 0 ] || fail "${name%.*}.txt is not plain ASCII text"
  [ "$(grep -c "$(printf '\r')\$" "$page")" -eq "$(wc -l < "$page")" ] || fail "${name%.*}.txt has lines without CR LF"
done
echo "$(basename "$zip") holds the programs and their pages"
