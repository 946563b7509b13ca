#!/usr/bin/env bash
# Whole-program figures on 1, 2 and 4 CPUs (taskset), against a loopback collector that
# answers at once on a CPU of its own: wakemark over a realistic file of 1,000,000 records and
# a dense file of 500,000 boot/shutdown pairs, against a bare `dd bs=8192` read of the same
# file (paired runs, medians of 5; the program's standard output goes to a file, as a service's
# journal or a redirect would take it). Prints wall and
# CPU time, both as ratios to dd's, CPU per session span, peak resident memory, and what was
# lost: spans ended (console lines of one more run), spans the collector received, and
# "channel is full" lines. Last, the dense file against a collector slower than the reader.
#   scripts/bench_run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tools="$build/app/bench/bench_tools"
binary="$build/app/wakemark"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
make_work wakemark-bench
RUNS=${RUNS:-5}
# The program runs on CPUs FIRST_CPU onwards (default 0), the collector on the last one.
FIRST_CPU=${FIRST_CPU:-0}

cpus_total=$(nproc)
[ "$cpus_total" -ge $((FIRST_CPU + 5)) ] ||
  skip "it needs 5 CPUs (4 for the program, 1 for the collector); this machine has $cpus_total"
collector_cpu=$((cpus_total - 1))

# The collector answers each line on its standard input with the spans received so far.
coproc SINK { taskset -c "$collector_cpu" "$tools" sink; }
read -r url <&"${SINK[0]}"
received() {
  echo >&"${SINK[1]}"
  local spans
  read -r spans <&"${SINK[0]}"
  echo "$spans"
}

# One timed run of wakemark as NAME on CPUS over FILE; adds to $got the spans the collector
# received, and to $full the "channel is full" lines.
run_wakemark() {  # name, cpus, file
  local before
  before=$(received)
  timed "$1" env OTEL_EXPORTER_OTLP_ENDPOINT="$url" NO_COLOR=1 \
    taskset -c "$2" "$binary" -n bench -u "$3" >"$work/out" 2>"$work/err"
  got=$((got + $(received) - before))
  full=$((full + $(grep -c 'channel is full' "$work/err" || true)))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { echo "scale=3; $1 / $2" | bc -l; }

# One timed run: wall, user+sys seconds and peak RSS (KiB) appended to $work/t-NAME.
timed() {  # name, command...
  local name=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@"
  read -r wall user sys rss <"$work/time"
  echo "$wall" >>"$work/t-$name-wall"
  echo "$user + $sys" | bc -l >>"$work/t-$name-cpu"
  echo "$rss" >>"$work/t-$name-rss"
}

# A typical host's history (5,000 records: some 130 boots, 2,300 logins and as many logouts),
# an empty one, and --help, where nearly all of a run is start-up: whole runs beside `last -x -F`
# of the same file (and `wtmpdb last -x` of the same history as a database, where wtmpdb is
# installed), alternating, medians of TYPICAL_RUNS runs, and the largest peak resident memory of
# three runs.
TYPICAL_RUNS=${TYPICAL_RUNS:-21}
"$tools" wtmp "$work/typical" 5000
: >"$work/empty"
typical_rows=(wakemark-typical last-typical wakemark-empty last-empty wakemark-help)
if command -v wtmpdb >/dev/null && wtmpdb import -f "$work/typical.db" "$work/typical" >/dev/null 2>&1; then
  typical_rows+=(wakemark-database wtmpdb-last-database)
fi
# A journal of 500 boots (three entries each, all but the last shut down cleanly), read beside
# journalctl's own list of its boots, where systemd-journal-remote can write it.
journal_remote=$(journal_remote_program)
if [ -n "$journal_remote" ] && command -v journalctl >/dev/null; then
  awk 'BEGIN {
    for (i = 1; i <= 500; i++) {
      boot = 1700000000000000 + i * 86400000000; id = sprintf("%032x", i)
      for (m = 1; m <= 3; m++)
        printf "__REALTIME_TIMESTAMP=%.0f\n__MONOTONIC_TIMESTAMP=%.0f\n_BOOT_ID=%s\nMESSAGE=entry\n\n", boot + m * 1000000, m * 1000000, id
      if (i < 500)
        printf "__REALTIME_TIMESTAMP=%.0f\n__MONOTONIC_TIMESTAMP=80000000000\n_BOOT_ID=%s\nMESSAGE_ID=d93fb3c9c24d451a97cea615ce59c00b\nMESSAGE=Journal stopped\n\n", boot + 80000000000, id
    } }' >"$work/journal.export"
  mkdir -p "$work/journal"
  "$journal_remote" -o "$work/journal/system.journal" "$work/journal.export" >/dev/null 2>&1 &&
    typical_rows+=(wakemark-journal journalctl-list-boots)
fi
# The command line of a row (sets `argv`).
typical_argv() {  # row, cpus
  local program=(env OTEL_EXPORTER_OTLP_ENDPOINT="$url" NO_COLOR=1 taskset -c "$2" "$binary" -n bench -u)
  case "$1" in
    wakemark-typical) argv=("${program[@]}" "$work/typical") ;;
    wakemark-empty) argv=("${program[@]}" "$work/empty") ;;
    wakemark-database) argv=("${program[@]}" "$work/typical.db") ;;
    wakemark-help) argv=(taskset -c "$2" "$binary" --help) ;;
    last-typical) argv=(taskset -c "$2" last -x -F -f "$work/typical") ;;
    last-empty) argv=(taskset -c "$2" last -x -F -f "$work/empty") ;;
    wtmpdb-last-database) argv=(taskset -c "$2" wtmpdb last -x -f "$work/typical.db") ;;
    wakemark-journal) argv=("${program[@]}" "$work/journal") ;;
    journalctl-list-boots) argv=(taskset -c "$2" journalctl --directory "$work/journal" --list-boots --no-pager) ;;
  esac
}
for cpus in 1 2; do
  set_of_cpus=$([ "$cpus" -eq 1 ] && echo "$FIRST_CPU" || echo "$FIRST_CPU-$((FIRST_CPU + 1))")
  rm -f "$work"/typical-*
  for _ in $(seq "$TYPICAL_RUNS"); do
    for row in "${typical_rows[@]}"; do
      typical_argv "$row" "$set_of_cpus"
      start=$EPOCHREALTIME
      "${argv[@]}" >/dev/null 2>&1 || true
      echo "($EPOCHREALTIME - $start) * 1000" | bc -l >>"$work/typical-$row"
    done
  done
  echo "== a typical host's history ($(($(stat -c %s "$work/typical") / 384)) records), an empty one and --help, $cpus CPU(s), medians of $TYPICAL_RUNS alternating runs"
  for row in "${typical_rows[@]}"; do
    peak=0
    for _ in 1 2 3; do
      typical_argv "$row" "$set_of_cpus"
      /usr/bin/time -f %M -o "$work/rss" "${argv[@]}" >/dev/null 2>&1 || true
      rss=$(tail -n 1 "$work/rss")
      [ "$rss" -gt "$peak" ] && peak=$rss
    done
    printf '%-22s %7.2f ms  peak %6d KiB\n' "$row" "$(median <"$work/typical-$row")" "$peak"
  done
  printf 'typical history: wakemark / last -x -F = %.2f (goal <= 1.0; peak goal <= 8192 KiB)\n' \
    "$(ratio "$(median <"$work/typical-wakemark-typical")" "$(median <"$work/typical-last-typical")")"
  if [ -s "$work/typical-wtmpdb-last-database" ]; then
    printf 'the same history as a database: wakemark / wtmpdb last -x = %.2f\n' \
      "$(ratio "$(median <"$work/typical-wakemark-database")" "$(median <"$work/typical-wtmpdb-last-database")")"
  else
    echo "the same history as a database: skipped (wtmpdb is not installed, or could not import the file)"
  fi
  if [ -s "$work/typical-journalctl-list-boots" ]; then
    printf 'a journal of 500 boots: wakemark / journalctl --list-boots = %.2f (goal <= 1.0)\n' \
      "$(ratio "$(median <"$work/typical-wakemark-journal")" "$(median <"$work/typical-journalctl-list-boots")")"
  else
    echo "a journal of 500 boots: skipped (systemd-journal-remote is not installed)"
  fi
done

declare -A realistic_wall
"$tools" wtmp "$work/realistic" 1000000
"$tools" dense "$work/dense" 500000

for file in realistic dense; do
  path="$work/$file"
  for cpus in 1 2 4; do
    set_of_cpus=$([ "$cpus" -eq 1 ] && echo "$FIRST_CPU" || echo "$FIRST_CPU-$((FIRST_CPU + cpus - 1))")
    rm -f "$work"/t-*
    got=0 full=0
    for _ in $(seq "$RUNS"); do
      timed dd taskset -c "$set_of_cpus" dd if="$path" of=/dev/null bs=8192 status=none
      run_wakemark wakemark "$set_of_cpus" "$path"
    done
    # The spans a run ends, counted once more from its standard output (untimed).
    lines=$(env OTEL_EXPORTER_OTLP_ENDPOINT="$url" NO_COLOR=1 taskset -c "$set_of_cpus" "$binary" -n bench -u "$path" \
      2>/dev/null | grep -c '^{"resourceSpans"' || true)
    ended=$((lines * RUNS))
    sessions=$((lines - 1))  # every span but the run span
    dd_wall=$(median <"$work/t-dd-wall")
    dd_cpu=$(median <"$work/t-dd-cpu")
    run_wall=$(median <"$work/t-wakemark-wall")
    run_cpu=$(median <"$work/t-wakemark-cpu")
    rss=$(sort -n "$work/t-wakemark-rss" | tail -n 1)
    echo "== $file file ($(($(stat -c %s "$path") / 384)) records, $sessions sessions), $cpus CPU(s), $RUNS runs"
    # The ratios have goals for the realistic file (CPU on 2 CPUs); the dense one is judged by
    # what it loses.
    wall_goal=$([ "$file" = realistic ] && [ "$cpus" -le 2 ] && echo ' (goal <= 1.6)' || true)
    cpu_goal=$([ "$file" = realistic ] && [ "$cpus" -eq 2 ] && echo ' (goal <= 1.8)' || true)
    printf 'wall: wakemark %.3f s, dd %.3f s, ratio %.2f%s\n' "$run_wall" "$dd_wall" \
      "$(ratio "$run_wall" "$dd_wall")" "$wall_goal"
    printf 'CPU (user+sys): wakemark %.3f s, dd %.3f s, ratio %.2f%s\n' "$run_cpu" "$dd_cpu" \
      "$(ratio "$run_cpu" "$dd_cpu")" "$cpu_goal"
    if [ "$file" = dense ]; then
      printf 'CPU per session span: %.2f us (goal <= 2); peak resident memory %d KiB (goal <= 24576)\n' \
        "$(echo "$run_cpu * 1000000 / $sessions" | bc -l)" "$rss"
    else
      echo "peak resident memory: $rss KiB"
    fi
    echo "spans ended $ended, received by the collector $got, lost $((ended - got)); channel-full lines $full (goal 0)"
    if [ "$file" = realistic ]; then
      realistic_wall[$cpus]=$run_wall
      realistic_sessions=$sessions
    fi
    if [ "$file" = dense ] && [ "$cpus" -eq 2 ]; then
      fast_wall=$run_wall
      dense_ended=$ended
    fi
  done
done

# A collector slower than the reader (10 ms per request): spans beyond the queue are dropped
# rather than holding the pass up. The pass steps aside for the sender for 20 ms and at most a
# quarter of its time, which holds it up by at most a third; the rest of the difference is the
# reporter's line for every span dropped.
kill "$SINK_PID" 2>/dev/null || true
wait "$SINK_PID" 2>/dev/null || true
coproc SINK { taskset -c "$collector_cpu" "$tools" sink 10000; }
read -r url <&"${SINK[0]}"
rm -f "$work"/t-*
got=0 full=0
for _ in $(seq "$RUNS"); do
  run_wakemark slow "$FIRST_CPU-$((FIRST_CPU + 1))" "$work/dense"
done
slow_wall=$(median <"$work/t-slow-wall")
echo "== dense file, 2 CPUs, a collector taking 10 ms per request, $RUNS runs"
printf 'wall: %.3f s, %.2f times the run against a collector that keeps up\n' "$slow_wall" \
  "$(ratio "$slow_wall" "$fast_wall")"
echo "spans received by the collector $got of $dense_ended; channel-full lines $full (dropped, as they must be)"

# The realistic file into the OpenTelemetry Collector itself (make collector) on a CPU of its
# own, which forwards to the loopback sink: the program's spans/s beside the sink's rows above.
# The collector is stopped after each row's runs, which sends on all it holds, before counting.
otelcol=${WAKEMARK_OTELCOL:-$build/otelcol/wakemark-otelcol}
if [ ! -x "$otelcol" ]; then
  echo "== realistic file into the OpenTelemetry Collector: skipped ($otelcol is missing: make collector)"
  exit 0
fi
kill "$SINK_PID" 2>/dev/null || true
wait "$SINK_PID" 2>/dev/null || true
coproc SINK { taskset -c "$collector_cpu" "$tools" sink; }
read -r url <&"${SINK[0]}"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sessions=$realistic_sessions
for cpus in 1 2; do
  set_of_cpus=$([ "$cpus" -eq 1 ] && echo "$FIRST_CPU" || echo "$FIRST_CPU-$((FIRST_CPU + 1))")
  OTELCOL_LISTEN="127.0.0.1:$port" OTELCOL_FORWARD_TO="$url/v1/traces" OTELCOL_FORWARD_COMPRESSION=none \
    taskset -c $((collector_cpu - 1)) "$otelcol" --config="file:collector/configs/forward.yaml" >"$work/otelcol.log" 2>&1 &
  otelcol_pid=$!
  for _ in $(seq 600); do grep -q 'Everything is ready' "$work/otelcol.log" && break; sleep 0.1; done
  grep -q 'Everything is ready' "$work/otelcol.log" || { cat "$work/otelcol.log" >&2; exit 1; }
  rm -f "$work"/t-*
  got=0 full=0 ended=0 before=$(received)
  for _ in $(seq "$RUNS"); do
    timed otelcol env OTEL_EXPORTER_OTLP_ENDPOINT="http://127.0.0.1:$port" NO_COLOR=1 \
      taskset -c "$set_of_cpus" "$binary" -n bench -u "$work/realistic" >"$work/out" 2>"$work/err"
    ended=$((ended + $(grep -c '^{"resourceSpans"' "$work/out" || true)))
    full=$((full + $(grep -c 'channel is full' "$work/err" || true)))
  done
  kill -TERM "$otelcol_pid"
  wait "$otelcol_pid" || true
  got=$(($(received) - before))
  run_wall=$(median <"$work/t-otelcol-wall")
  echo "== realistic file ($sessions sessions) into the OpenTelemetry Collector $("$otelcol" --version | awk '{print $NF}') on CPU $((collector_cpu - 1)), $cpus CPU(s), $RUNS runs"
  printf 'wall: %.3f s, %.0f spans/s (into the loopback sink above: %.0f spans/s)\n' "$run_wall" \
    "$(echo "($sessions + 1) / $run_wall" | bc -l)" "$(echo "($sessions + 1) / ${realistic_wall[$cpus]}" | bc -l)"
  echo "spans ended $ended, forwarded to the sink by the collector $got, lost $((ended - got)); channel-full lines $full (goal 0)"
done
