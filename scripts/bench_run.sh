#!/usr/bin/env bash
# Whole-program figures: wakemark over realistic files of 100,000 and 1,000,000 records,
# sending to a loopback collector that accepts everything, against a bare `dd bs=8192` read
# and `last -x -F` of the same file (paired runs, medians of 5). Prints peak resident memory
# and whether every span reached the collector.
#   scripts/bench_run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tools="$build/app/bench/bench_tools"
binary="$build/app/wakemark"
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null || true; rm -rf "$work"' EXIT

# The collector serves until its standard input (our descriptor 3) closes.
exec 3> >("$tools" sink >"$work/sink-url")
for _ in $(seq 50); do [ -s "$work/sink-url" ] && break; sleep 0.1; done
url=$(cat "$work/sink-url")

seconds() {  # command...: wall seconds of one run, output discarded
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>>"$work/stderr"
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for records in 100000 1000000; do
  file="$work/wtmp-$records"
  "$tools" wtmp "$file" "$records"
  : >"$work/stderr"
  rm -f "$work"/t-*
  for _ in 1 2 3 4 5; do
    seconds dd if="$file" of=/dev/null bs=8192 status=none >>"$work/t-dd"
    seconds env OTEL_EXPORTER_OTLP_ENDPOINT="$url" NO_COLOR=1 "$binary" -n bench -u "$file" >>"$work/t-wakemark"
    seconds last -x -F -f "$file" >>"$work/t-last"
  done
  dd=$(median <"$work/t-dd")
  run=$(median <"$work/t-wakemark")
  last=$(median <"$work/t-last")
  out=$(env OTEL_EXPORTER_OTLP_ENDPOINT="$url" NO_COLOR=1 /usr/bin/time -f '%M' -o "$work/rss" \
    "$binary" -n bench -u "$file" 2>"$work/run-stderr" | tail -n 1)
  sessions=$(env OTEL_EXPORTER_OTLP_ENDPOINT="$url" NO_COLOR=1 "$binary" -n bench -u "$file" 2>/dev/null |
    grep -c '"name":"session"' || true)
  echo "== $records records, $sessions sessions"
  printf 'dd %.3f s, wakemark %.3f s, last -x -F %.3f s\n' "$dd" "$run" "$last"
  printf 'wakemark / dd: %.2f (goal <= 2.5)   wakemark / last: %.3f (goal <= 0.17)\n' \
    "$(echo "$run / $dd" | bc -l)" "$(echo "$run / $last" | bc -l)"
  echo "peak resident memory: $(cat "$work/rss") KiB"
  echo "flush results: ${out##*INFO }"
  echo "lines on standard error: $(wc -l <"$work/run-stderr") (channel full: $(grep -c 'channel is full' "$work/run-stderr" || true))"
done
