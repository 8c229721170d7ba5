#!/bin/sh
# Makes a .zip of programs built for another system, beside their manual
# pages rendered to plain text with CR LF line ends, the system's name in
# each page's footer.
# Usage: zip_with_pages.sh ZIP SYSTEM PAGES_DIR "PAGE..." PROGRAM...
set -eu
zip=$1 system=$2 pages=$3 names=$4
shift 4
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

for page in $names; do
  # Plain text: the overstruck bold and underlined letters made plain.
  mandoc -T ascii -I os="$system" -O width=78 "$pages/$page.1" | sed 's/.\x08//g; s/$/\r/' > "$stage/$page.txt"
done
cp "$@" "$stage/"
zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip -- *)
