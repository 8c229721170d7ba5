#!/bin/sh
# Speed and memory figures for the programs in the folder $1 (a release
# build), each against a baseline measured in the same run:
#   kestrin on three long journeys, the last departure taken each time, and
#   on ten million departures with the first one taken, against `wc -l` on
#   the same file, and its peak memory at 10^4, 10^6 and 10^7 departures;
#   zemba on 200 MB of blanks and line ends before the year, in lines of
#   blanks, as " \t\r\n" over and over, and as one line of blanks, against
#   `wc -l`;
#   each of these long runs also against the bare read of the same file,
#   bench/read.c, a static C program that reads it in chunks and does
#   nothing else, in rounds of the three whose order turns;
#   each program on a one-line run against bench/baseline.c, a static C
#   program that does the same file work;
#   batchrun's peak memory on a script of ten million empty lines, against
#   the script's size;
#   batchrun over the hundred cases (dorvak's script, zemba as program.exe)
#   against the same script in sh with cp, on the machine as it is and
#   with 3000 more processes that only wait, started for the row;
#   batchrun --confine on the hundred bundled cases against batchrun
#   without it on the same cases (aim: at most 1.5).
# With --wine NEW OLD instead, kestrin.exe from the folder NEW against
# kestrin.exe from the folder OLD, two Windows builds, under Wine on the
# long journeys, in rotated rounds: the medians of their times and of the
# ratio of NEW to OLD within each round.
# Needs hyperfine, GNU time and a C compiler that links statically.
set -eu
wine=""
if [ "$1" = --wine ]; then
  wine=$(cd "$2" && pwd)/kestrin.exe
  old=$(cd "$3" && pwd)/kestrin.exe
  set -- "$2"
fi
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
idle=""
trap 'rm -rf "$work"; [ -z "$idle" ] || kill -- -"$idle"' EXIT

# Field $2 ("mean", "median", "min", "user", "system") of command number
# $3 in hyperfine's JSON export $1, in milliseconds.
field() { awk -v n="$3" -F"\"$2\": " 'NF > 1 { if (++seen == n) { split($2, v, ","); print v[1] * 1000 } }' "$1"; }

# Times two commands in the current folder and prints the first's mean wall
# time over the second's, then the same ratio of their medians, of their
# fastest runs and of their processor times (user and system). The last
# three are less moved by a busy machine. $runs (default 20) is the least
# number of runs of each.
compare() {
  label=$1; shift
  hyperfine -N --warmup 3 --min-runs "${runs:-20}" --style none --export-json "$work/times.json" "$1" "$2" > /dev/null 2>&1
  set -- "$work/times.json" "$(basename "${2%% *}")"
  awk -v label="$label" -v base="$2" -v a="$(field "$1" mean 1)" -v b="$(field "$1" mean 2)" \
    -v am="$(field "$1" median 1)" -v bm="$(field "$1" median 2)" -v an="$(field "$1" min 1)" -v bn="$(field "$1" min 2)" \
    -v au="$(field "$1" user 1)" -v as="$(field "$1" system 1)" -v bu="$(field "$1" user 2)" -v bs="$(field "$1" system 2)" \
    'BEGIN { printf "%-36s %7.2f ms  %-8s %7.2f ms  ratio %.2f  median %.2f  fastest %.2f  cpu %.2f\n",
             label, a, base, b, a / b, am / bm, an / bn, (au + as) / (bu + bs) }'
}

# Times a program on a long input in the current folder against `wc -l`
# and the bare read of the same file ($bareread: bench/read.c), in $rounds
# (default 15) rounds of a few runs each; the three commands' order turns
# from round to round, so that a busy spell falls on each in turn. Prints
# the medians of the rounds' median times, then the medians of the rounds'
# ratios, each taken within one round: to `wc -l`, to the bare read, and the
# nanoseconds a line that the program takes beyond the read.
rotated() {
  label=$1 program=$2 input=$3
  lines=$(wc -l < "$input")
  : > "$work/rounds"
  round=0
  while [ "$round" -lt "${rounds:-15}" ]; do
    set -- "$program" "wc -l $input" "$bareread $input"
    case $((round % 3)) in
      1) set -- "$2" "$3" "$1" ;;
      2) set -- "$3" "$1" "$2" ;;
    esac
    hyperfine -N --warmup 1 --runs "${perround:-5}" --style none --export-json "$work/times.json" "$@" > /dev/null 2>&1
    p=$(field "$work/times.json" median $((1 + (3 - round % 3) % 3)))
    w=$(field "$work/times.json" median $((1 + (4 - round % 3) % 3)))
    r=$(field "$work/times.json" median $((1 + (5 - round % 3) % 3)))
    echo "$p $w $r" >> "$work/rounds"
    round=$((round + 1))
  done
  awk -v label="$label" -v lines="$lines" '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { n++; p[n] = $1; w[n] = $2; r[n] = $3; toWc[n] = $1 / $2; toRead[n] = $1 / $3; beyond[n] = ($1 - $3) * 1e6 / lines }
    END {
      # The time a line only where there are many lines.
      perLine = lines >= 1000 ? sprintf("%.1f ns", median(beyond, n)) : "-"
      printf "%-36s %7.2f ms  wc -l %7.2f ms  read %7.2f ms  ratio to wc -l %.2f  to read %.2f  beyond the read %s a line (%d lines, %d rounds)\n",
        label, median(p, n), median(w, n), median(r, n), median(toWc, n), median(toRead, n), perLine, lines, n
    }' "$work/rounds"
}

# The output file $1 must hold $2 (carriage returns aside).
expect() { [ "$(tr -d '\r' < "$1")" = "$2" ] || { echo "wrong result in $1: $(cat "$1")"; exit 1; }; }

# A journey into $1: $2 destination lines padded by $3 characters, the one
# wanted last, then $4 departures that leave too early and a last one taken;
# with $5 "first", the first one taken and the others after it.
journey() {
  mkdir -p "$work/$1"
  awk -v destinations="$2" -v width="$3" -v departures="$4" -v taken="${5:-last}" 'BEGIN {
    ORS = "\r\n"
    print "08:00"; print "Lakeside"; print "00:30"; print destinations
    pad = sprintf("%" width "s", ""); gsub(/ /, "x", pad)
    for (i = 1; i < destinations; i++) printf "Destination %07d %s 01:00\r\n", i, pad
    print "Lakeside 00:45"
    print departures
    if (taken == "first") print "09:15 00:10"
    for (i = 1; i < departures; i++) print "07:00 01:00"
    if (taken != "first") print "09:15 00:10"
  }' > "$work/$1/kestrin.in"
}

# Shows how each of the commands given ends, when a round failed.
wine_failure() {
  for command in "$@"; do
    $command > /dev/null 2> "$work/stderr" && status=0 || status=$?
    echo "$command: exit $status, output $(cat kestrin.out 2>&1), errors: $(head -c 600 "$work/stderr")"
  done
}

# Times the Windows program $wine against $old under Wine on the input in
# the current folder, in $rounds (default 15) rounds of a few runs each, the
# two in turns: the medians of the rounds' median times, and of the ratio
# of the first to the second within each round.
wine_rounds() {
  label=$1
  : > "$work/rounds"
  round=0
  while [ "$round" -lt "${rounds:-15}" ]; do
    if [ $((round % 2)) = 0 ]; then set -- "wine $wine" "wine $old"; else set -- "wine $old" "wine $wine"; fi
    hyperfine -N --warmup 1 --runs "${perround:-5}" --show-output --export-json "$work/times.json" "$@" \
      > "$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log"; wine_failure "$@"; exit 1; }
    n=$(field "$work/times.json" median $((1 + round % 2)))
    o=$(field "$work/times.json" median $((2 - round % 2)))
    echo "$n $o" >> "$work/rounds"
    round=$((round + 1))
  done
  awk -v label="$label" '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { n++; a[n] = $1; b[n] = $2; r[n] = $1 / $2 }
    END { printf "%-36s %7.2f ms  old %7.2f ms  ratio to old %.2f (%d rounds)\n", label, median(a, n), median(b, n), median(r, n), n }
  ' "$work/rounds"
}

if [ -n "$wine" ]; then
  echo "generating inputs in $work"
  journey long85 1000000 44 1000000
  journey departures7 1 0 10000000
  journey first7 1 0 10000000 first
  export WINEPREFIX="$work/wine" WINEDEBUG=-all
  wine "$old" > /dev/null 2>&1 || true  # makes the prefix
  wineserver -w
  # One server for all the runs, kept until the end: a run that starts as
  # a server left idle is ending finds its connection reset.
  wineserver -p
  for input in long85 departures7 first7; do
    cd "$work/$input"
    wine_rounds "kestrin.exe under Wine, $input"
    expect kestrin.out 09:25
  done
  wineserver -k 2> /dev/null || true
  exit 0
fi

# The year 1984 after $2 bytes of the text $3 over and over, into $1.
year() {
  mkdir -p "$work/$1"
  awk -v size="$2" -v unit="$3" 'BEGIN {
    gsub(/\\t/, "\t", unit); gsub(/\\r/, "\r", unit); gsub(/\\n/, "\n", unit)
    block = unit; while (length(block) < 65536) block = block block
    for (n = 0; n + length(block) <= size; n += length(block)) printf "%s", block
    while (n < size) { printf "%s", unit; n += length(unit) }
    print "1984"
  }' > "$work/$1/zemba.in"
}

echo "generating inputs in $work"
journey table 1000000 70 1000000      # 111 MB: a long destination table
journey long85 1000000 44 1000000     # 85 MB: long destination lines, a million departures
journey departures4 1 0 10000
journey departures6 1 0 1000000
journey departures7 1 0 10000000      # 130 MB: ten million departures
journey first7 1 0 10000000 first     # the same, the first one taken
year lines 200000000 '                                                                                                  \r\n'
year mixed 200000000 ' \t\r\n'
year blanks 200000000 ' '
mkdir "$work/example" "$work/oneyear" "$work/script"
printf '08:00\r\nLakeside\r\n00:30\r\n1\r\nLakeside 00:45\r\n1\r\n09:15 00:10\r\n' > "$work/example/kestrin.in"
printf '1984\r\n' > "$work/oneyear/zemba.in"
cc -O2 -static -o "$work/baseline" "$here/baseline.c"
cc -O2 -static -o "$work/read" "$here/read.c"
bareread=$work/read
sync
ls -l "$work"/*/kestrin.in "$work"/*/zemba.in | awk '{ printf "  %s: %d bytes\n", $NF, $5 }'

for input in table long85 departures7 first7; do
  cd "$work/$input"
  rotated "kestrin, $input" "$bin/kestrin" kestrin.in
  expect kestrin.out 09:25
done

for input in departures4 departures6 departures7; do
  cd "$work/$input"
  peak=$(/usr/bin/time -f %M "$bin/kestrin" 2>&1 >/dev/null)
  expect kestrin.out 09:25
  printf '%-36s %7.2f MiB\n' "kestrin peak resident memory, $input" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
done

for input in lines mixed blanks; do
  cd "$work/$input"
  rotated "zemba, 200 MB of $input" "$bin/zemba" zemba.in
  expect zemba.out "Green RAT"
done

runs=1000
cd "$work/example"
compare "kestrin on a one-journey example" "$bin/kestrin" "$work/baseline kestrin.in baseline.out 5"
expect kestrin.out 09:25
cd "$work/oneyear"
compare "zemba on a one-line year" "$bin/zemba" "$work/baseline zemba.in baseline.out 11"
expect zemba.out "Green RAT"
cd "$work/script"
compare "dorvak" "$bin/dorvak" "$work/baseline - baseline.out 7500"
[ "$(wc -c < dorvak.bat)" = 7500 ] || { echo "dorvak wrote a script of the wrong size"; exit 1; }

mkdir "$work/cases"
cd "$work/cases"
cp "$here/../examples/cases/"*.in .
"$bin/dorvak" > /dev/null
cp "$bin/zemba" program.exe
runs=20
compare "batchrun --confine, the 100 cases" "$bin/batchrun --confine dorvak.bat" "$bin/batchrun dorvak.bat"
# The confined runs must give what the others give.
"$bin/batchrun" dorvak.bat > /dev/null
mkdir unconfined && cp zemba??.out unconfined/
"$bin/batchrun" --confine dorvak.bat > /dev/null
for out in unconfined/zemba??.out; do
  cmp -s "$out" "${out#unconfined/}" || { echo "batchrun --confine gave another ${out#unconfined/}"; exit 1; }
done
[ "$(ls unconfined | wc -l)" = 100 ] || { echo "batchrun left fewer than 100 outputs"; exit 1; }

mkdir "$work/batch"
cd "$work/batch"
awk 'BEGIN { for (i = 0; i < 10000000; i++) printf "\r\n" }' > empty.bat
size=$(wc -c < empty.bat)
peak=$(/usr/bin/time -f %M "$bin/batchrun" empty.bat 2>&1 >/dev/null)
printf '%-36s %7.1f MiB  script %7.1f MiB  ratio %.2f\n' "batchrun peak memory, 10M empty lines" \
  "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$(awk -v b="$size" 'BEGIN { print b / 1048576 }')" \
  "$(awk -v k="$peak" -v b="$size" 'BEGIN { print k * 1024 / b }')"

# The hundred cases, carried out by batchrun and by sh with cp: the cost of
# running a program and ending what it left must not grow with the other
# processes on the machine.
mkdir "$work/kit"
cd "$work/kit"
cp "$here/../examples/cases/"zemba??.in .
"$bin/dorvak"
cp "$bin/zemba" program.exe
tr -d '\r' < dorvak.bat | sed -e 's|^copy /y |cp |' -e 's|^program.exe$|./program.exe|' > dorvak.sh
runs=20
"$bin/batchrun" dorvak.bat > /dev/null
cat zemba??.out > "$work/by-batchrun"
rm zemba??.out
sh dorvak.sh
cat zemba??.out | cmp -s - "$work/by-batchrun" || { echo "batchrun and sh gave different outputs over the hundred cases"; exit 1; }
compare "batchrun, the hundred cases" "$bin/batchrun dorvak.bat" "sh dorvak.sh"
setsid sh -c 'i=0; while [ $i -lt 3000 ]; do sleep 3600 & i=$((i + 1)); done; echo $$; exec sleep 3600' \
  > "$work/idle" 2>/dev/null < /dev/null &
while [ "$(ps -o pid= -s "$(cat "$work/idle")" 2>/dev/null | wc -l)" -lt 3001 ]; do sleep 0.5; done
idle=$(cat "$work/idle")
compare "batchrun, the hundred, 3000 idle more" "$bin/batchrun dorvak.bat" "sh dorvak.sh"
