#!/bin/sh
# Runs every fuzz target in the folder $1 for $2 seconds, all at once, each
# with $3 workers (default 1), starting from a copy of its seed corpus; with
# $4, "portable" or "wide", in that build of kestrin's block loops (by
# default the one the processor runs), which kestrin_fuzz and zemba_fuzz
# hold to the other. kestrin_vectors and zemba_vectors, the same targets
# built without the sanitizers so that the loops are vector code, start
# from kestrin's and zemba's seeds.
# A finding fails the run: its log and the input that caused it are printed.
set -u
bin=$(cd "$1" && pwd)
seconds=$2
workers=${3:-1}
[ -n "${4:-}" ] && export KIT_VECTORS="$4"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

targets="kestrin zemba integer clock kestrin_vectors zemba_vectors"
for target in $targets; do
  mkdir -p "$work/$target/corpus" "$work/$target/found"
  cp "$here/corpus/${target%_vectors}/"* "$work/$target/corpus/"
  (
    cd "$work/$target" || exit 1
    fork=""
    [ "$workers" -gt 1 ] && fork="-fork=$workers"
    "$bin/${target}_fuzz" $fork -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$work/$target/found/" corpus > log 2>&1
    echo $? > status
  ) &
done
wait

failed=0
for target in $targets; do
  status=$(cat "$work/$target/status")
  runs=$(grep -ahoE '^#[0-9]+' "$work/$target/log" | tail -n 1 | tr -d '#')
  if [ "$status" = 0 ] && [ -z "$(ls "$work/$target/found")" ]; then
    echo "fuzz $target: $runs runs in ${seconds}s x $workers${4:+, $4 build}, no finding"
  else
    failed=1
    echo "fuzz $target: FINDING (exit $status)"
    tail -n 40 "$work/$target/log"
    for input in "$work/$target/found/"*; do
      [ -f "$input" ] || continue
      echo "input $(basename "$input"):"
      od -A d -c "$input" | head -n 40
    done
  fi
done
exit $failed
