#!/bin/sh
# Speed and memory figures for the programs in the folder $1 (a release
# build), each against a baseline measured in the same run:
#   kestrin on a 100 MB destination table and a million departures, the
#   last one taken, against `wc -l` on the same file, and its peak memory;
#   zemba on 200 MB of blanks and line ends before the year, against `wc -l`;
#   both on a one-line example against /bin/true;
#   batchrun's peak memory on a script of ten million empty lines, against
#   the script's size.
# Needs hyperfine and GNU time.
set -eu
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The mean of command number $2 in hyperfine's JSON export $1.
mean() { awk -v n="$2" -F'"mean": ' 'NF > 1 { if (++seen == n) { split($2, v, ","); print v[1] } }' "$1"; }

# Times two commands in the current folder; prints the first's mean over
# the second's and returns it in $ratio.
compare() {
  label=$1; shift
  hyperfine -N --warmup 3 --min-runs 10 --style none --export-json "$work/times.json" "$1" "$2" > /dev/null
  a=$(mean "$work/times.json" 1); b=$(mean "$work/times.json" 2)
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
  printf '%-44s %8.2f ms  %-18s %8.2f ms  ratio %s\n' "$label" "$(awk -v a="$a" 'BEGIN{print a*1000}')" \
    "$(basename "${2%% *}")" "$(awk -v b="$b" 'BEGIN{print b*1000}')" "$ratio"
}

echo "generating inputs in $work"
mkdir "$work/journey" "$work/year" "$work/example" "$work/oneyear" "$work/script"
awk 'BEGIN {
  ORS = "\r\n"
  print "08:00"; print "Lakeside"; print "00:30"; print 1000000
  pad = sprintf("%70s", ""); gsub(/ /, "x", pad)
  for (i = 1; i < 1000000; i++) printf "Destination %07d %s 01:00\r\n", i, pad
  print "Lakeside 00:45"
  print 1000000
  for (i = 1; i < 1000000; i++) print "07:00 01:00"
  print "09:15 00:10"
}' > "$work/journey/kestrin.in"
awk 'BEGIN { line = sprintf("%98s", ""); for (i = 0; i < 2000000; i++) printf "%s\r\n", line; print "1984" }' \
  > "$work/year/zemba.in"
printf '08:00\r\nLakeside\r\n00:30\r\n1\r\nLakeside 00:45\r\n1\r\n09:15 00:10\r\n' > "$work/example/kestrin.in"
printf '1984\r\n' > "$work/oneyear/zemba.in"
sync
ls -l "$work/journey/kestrin.in" "$work/year/zemba.in" | awk '{ printf "  %s: %d bytes\n", $NF, $5 }'

cd "$work/journey"
compare "kestrin, 100 MB table, 1M departures" "$bin/kestrin" "wc -l kestrin.in"
[ "$(tr -d '\r' < kestrin.out)" = "09:25" ] || { echo "kestrin gave a wrong result"; exit 1; }
peak=$(/usr/bin/time -f %M "$bin/kestrin" 2>&1 >/dev/null)
printf '%-44s %8.1f MiB\n' "kestrin peak resident memory" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"

cd "$work/year"
compare "zemba, 200 MB of blanks before the year" "$bin/zemba" "wc -l zemba.in"
[ "$(tr -d '\r' < zemba.out)" = "Green RAT" ] || { echo "zemba gave a wrong result"; exit 1; }

cd "$work/example"
compare "kestrin on a one-journey example" "$bin/kestrin" "/bin/true"
cd "$work/oneyear"
compare "zemba on a one-line year" "$bin/zemba" "/bin/true"

cd "$work/script"
awk 'BEGIN { for (i = 0; i < 10000000; i++) printf "\r\n" }' > empty.bat
size=$(wc -c < empty.bat)
peak=$(/usr/bin/time -f %M "$bin/batchrun" empty.bat 2>&1 >/dev/null)
printf '%-44s %8.1f MiB  script %8.1f MiB  ratio %.2f\n' "batchrun peak memory, 10M empty lines" \
  "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$(awk -v b="$size" 'BEGIN { print b / 1048576 }')" \
  "$(awk -v k="$peak" -v b="$size" 'BEGIN { print k * 1024 / b }')"
