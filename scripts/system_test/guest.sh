#!/bin/sh
# Runs at every boot of the test root. The boots before the last (/opt/test/boots names how many
# there are) only reboot, so that the history holds real boots and shutdowns; one named in
# /opt/test/crash-boots ends as a crash does, without a shutdown: nothing stops cleanly, so
# journald writes no stop entry and wtmpdb no Logout. The last boot checks and powers off.
# Results go to /opt/test/results. Where wtmpdb keeps the boots (trixie), its database is the
# history.
set -u
boot_file=/opt/test/boot-number
boot=$(($(cat "$boot_file" 2>/dev/null || echo 0) + 1))
echo "$boot" >"$boot_file"
if [ "$boot" -lt "$(cat /opt/test/boots)" ]; then
  if grep -qx "$boot" /opt/test/crash-boots 2>/dev/null; then
    journalctl --sync
    sync
    systemctl reboot --force --force
  fi
  systemctl reboot
  exit 0
fi

results=/opt/test/results
mkdir -p "$results"
state="$results/state"
: >"$state"
note() { echo "$1" >>"$state"; }
# The service's standard output reaches journald through a stream socket, which journald may
# read to its end only after the oneshot unit has ended and `systemctl start` has returned; so
# does `journalctl --sync`. A check therefore reads a run's lines only once the run's own last
# line is there (within a bound, after which the check judges what it has): its flush record,
# which follows every span line, or the line of its run span, which a fatal failure's shutdown
# writes after the failure's record.
# Without the drop-in below, the journal keeps no span line: the flush record is then the last
# line, and a fatal failure's record.
run_span='"parentSpanId":"0000000000000000","name":"wakemark"'
spans_kept=no
whole_run() {  # file of a run's lines
  if [ "$spans_kept" = no ]; then
    grep -qE -- 'INFO \[|panicked at' "$1"
  else
    grep -qF -- "$run_span" "$1" && grep -qE -- 'INFO \[|panicked at' "$1"
  fi
}
# Waits until COMMAND's output (written to FILE) satisfies TEST, at most the seconds that
# /opt/test/journal-wait names (120; more on the emulated machine, where journald has been seen
# to take longer than that to hand over a run's lines).
journal_wait=$(cat /opt/test/journal-wait 2>/dev/null || echo 120)
read_journal_until() {  # file, test, command...
  file=$1 test=$2
  shift 2
  for tick in $(seq $((journal_wait * 2))); do
    # A word on the console (standard error: standard output is the caller's) each minute: a
    # machine that says nothing for five is taken as stuck.
    [ $((tick % 120)) -ne 0 ] || echo "check: still waiting for the end of: $*" >&2
    journalctl --sync
    "$@" >"$file"
    "$test" "$file" && return 0
    sleep 0.5
  done
  echo "check: gave up after $journal_wait s waiting for the end of: $*" >>"$results/waits"
}
service_lines() { journalctl -u wakemark.service --after-cursor="$1" -o cat --no-pager; }
# In the emulated machine systemd itself has been seen to stop (it caught SIGILL and froze);
# nothing asked of it after that happens. The check then ends at once, says why, and powers the
# machine off through the kernel, as systemd no longer can: the boots are then made again.
systemd_answers() { systemctl show -p Version --value >/dev/null 2>&1; }
finish_check() {
  if systemd_answers; then
    note "check-finished=yes"
    systemctl poweroff
  else
    note "systemd-stopped=yes"
    journalctl -b _PID=1 -n 20 -o short-monotonic --no-pager >"$results/systemd-stopped" 2>&1
    sync
    echo o >/proc/sysrq-trigger
  fi
  exit 0
}
# Starts the service and prints the journal lines of that run; with a file name, also writes
# the lines of priority warning and above there, as `journalctl -p warning` lists them.
run_service() {
  cursor=$(journalctl -n 0 --show-cursor --no-pager | sed -n 's/^-- cursor: //p')
  systemctl start wakemark.service || systemd_answers || finish_check
  read_journal_until /run/run-lines whole_run service_lines "$cursor"
  cat /run/run-lines
  # By the run's invocation: its own lines and systemd's about it. (journalctl 252 lists nothing
  # for -p after a cursor whose entry has a lower priority.)
  invocation=$(journalctl -u wakemark.service --after-cursor="$cursor" -o export --no-pager |
    sed -n 's/^_SYSTEMD_INVOCATION_ID=//p' | tail -n 1)
  [ -z "${1:-}" ] || journalctl -p warning _SYSTEMD_INVOCATION_ID="$invocation" + INVOCATION_ID="$invocation" \
    -o cat --no-pager >"$1"
}
with_wtmp() {  # drop-in that points the service at another file
  mkdir -p /etc/systemd/system/wakemark.service.d
  printf '[Service]\nExecStart=\nExecStart=/usr/bin/wakemark --host-name %%H --utmp-path %s\n' "$1" \
    >/etc/systemd/system/wakemark.service.d/test.conf
  systemctl daemon-reload
}

database=/var/lib/wtmpdb/wtmp.db
# The database's state: its bytes, and any file that SQLite could have left beside it.
database_state() { sha256sum "$(readlink -f "$database")"; ls "$(readlink -f "$database")"-* 2>/dev/null; }
[ -e "$database" ] && database_before=$(database_state)

# Starts the loopback collector and waits until it listens.
start_collector() {  # [port file]
  ready=/run/collector-ready-${1:-4318}
  rm -f "$ready"
  python3 /opt/test/collector.py "$@" &
  collector=$!
  for _ in $(seq 120); do
    [ -e "$ready" ] && return
    sleep 0.5
  done
}
start_collector

# As installed: the log lines, and no span line.
run_service >"$results/journal-default"
# The span lines in the journal too, as the README's drop-in keeps them, for the checks below.
mkdir -p /etc/systemd/system/wakemark.service.d
printf '[Service]\nLogLevelMax=debug\n' >/etc/systemd/system/wakemark.service.d/spans.conf
systemctl daemon-reload
spans_kept=yes

run_service >"$results/journal-up" "$results/journal-up-warnings"
# Options from the settings file reach the program.
cp -p /etc/default/wakemark /opt/test/default-before
echo 'WAKEMARK_ARGS=--service-name from-settings --tracer-name tracer-from-settings' >>/etc/default/wakemark
run_service >"$results/journal-args"
cp -p /opt/test/default-before /etc/default/wakemark
# The collector named localhost, as collector guides name it, where a root made by debootstrap
# has no /etc/hosts to say what localhost is.
note "hosts-file=$([ -e /etc/hosts ] && echo yes || echo no)"
echo 'OTEL_EXPORTER_OTLP_ENDPOINT=http://localhost:4318' >>/etc/default/wakemark
run_service >"$results/journal-localhost"
cp -p /opt/test/default-before /etc/default/wakemark
# The default history as a user would read it, outside the service.
/usr/bin/wakemark --host-name guest >"$results/direct" 2>&1
# The journal read as the history, beside journalctl's own list of its boots: the persistent
# journal, or the volatile one where journald keeps only that (as the emulated machine does).
journalctl --list-boots --no-pager >"$results/list-boots" 2>&1 || true
# Each boot's first and last entry in microseconds (systemd 254 and later).
journalctl --list-boots -o json --no-pager >"$results/list-boots.json" 2>/dev/null || rm -f "$results/list-boots.json"
journal=/var/log/journal
ls "$journal"/*/*.journal >/dev/null 2>&1 || journal=/run/log/journal
note "journal-read=$journal"
WAKEMARK_LOG=off /usr/bin/wakemark --host-name guest -u "$journal" -o http://127.0.0.1:9 \
  >"$results/journal-sessions" 2>/dev/null || true
if [ -e "$database" ]; then
  sqlite3 -separator ' ' "$database" "SELECT ID, Type, Login, IFNULL(Logout, '-') FROM wtmp ORDER BY ID" \
    >"$results/rows" 2>&1
  wtmpdb last -x --time-format iso >"$results/wtmpdb-last" 2>&1 || true
  # The wtmp file that trixie still has, without a boot in it.
  with_wtmp /var/log/wtmp
  run_service >"$results/journal-wtmp"
else
  last -x --time-format iso >"$results/last" 2>&1
fi

# Many span lines must not make journald drop the flush line.
with_wtmp /opt/test/dense-wtmp
run_service >"$results/journal-dense"

with_wtmp /nonexistent/wtmp
run_service >"$results/journal-fatal"
note "fatal-result=$(systemctl show -p Result --value wakemark.service)"
rm -f /etc/systemd/system/wakemark.service.d/test.conf
systemctl daemon-reload

kill "$collector"
wait "$collector" 2>/dev/null
run_service >"$results/journal-down" "$results/journal-down-warnings"

note "defaults=$(stat -c '%a %U:%G' /etc/default/wakemark)"

# The OpenTelemetry Collector, installed as an operator would, where the service's spans go by
# default (127.0.0.1:4318); it forwards them, in JSON, to the loopback collector on 4319.
if [ -x /opt/test/otelcol/wakemark-otelcol ]; then
  install -m 0755 /opt/test/otelcol/wakemark-otelcol /usr/local/bin/
  mkdir -p /etc/wakemark-otelcol
  cp /opt/test/otelcol/forward.yaml /etc/wakemark-otelcol/
  cp /opt/test/otelcol/wakemark-otelcol.service /etc/systemd/system/
  printf 'OTELCOL_FORWARD_TO=http://127.0.0.1:4319/v1/traces\nOTELCOL_FORWARD_ENCODING=json\nOTELCOL_FORWARD_COMPRESSION=none\n' \
    >/etc/default/wakemark-otelcol
  systemctl daemon-reload
  start_collector 4319 "$results/received-via-otelcol"
  stopped_collector() { grep -q 'Shutdown complete' "$1"; }
  otelcol_cursor=$(journalctl -n 0 --show-cursor --no-pager | sed -n 's/^-- cursor: //p')
  systemctl start wakemark-otelcol.service
  for _ in $(seq 120); do
    journalctl -u wakemark-otelcol.service --after-cursor="$otelcol_cursor" -o cat --no-pager | grep -q 'Everything is ready' && break
    sleep 0.5
  done
  run_service >"$results/journal-otelcol"
  # Stopping it sends on what its batch holds.
  systemctl stop wakemark-otelcol.service
  read_journal_until "$results/journal-otelcol-itself" stopped_collector \
    journalctl -u wakemark-otelcol.service --after-cursor="$otelcol_cursor" -o cat --no-pager
  note "otelcol-result=$(systemctl show -p Result --value wakemark-otelcol.service)"
  kill "$collector"
  wait "$collector" 2>/dev/null
  # Taken away again, so that after the package's purge nothing of wakemark's name is left.
  rm -rf /usr/local/bin/wakemark-otelcol /etc/wakemark-otelcol /etc/default/wakemark-otelcol \
    /etc/systemd/system/wakemark-otelcol.service
  systemctl daemon-reload
fi

# The timer starts the service: a drop-in makes it due one second after it starts. Its run reads
# the default history, with the collector up again.
start_collector
cursor=$(journalctl -n 0 --show-cursor --no-pager | sed -n 's/^-- cursor: //p')
started_before=$(systemctl show -p ExecMainStartTimestampMonotonic --value wakemark.service)
mkdir -p /etc/systemd/system/wakemark.timer.d
printf '[Timer]\nOnActiveSec=1s\nRandomizedDelaySec=0\n' >/etc/systemd/system/wakemark.timer.d/test.conf
systemctl daemon-reload
systemctl start wakemark.timer
for _ in $(seq 30); do
  [ "$(systemctl show -p ExecMainStartTimestampMonotonic --value wakemark.service)" != "$started_before" ] && break
  sleep 1
done
[ "$(systemctl show -p ExecMainStartTimestampMonotonic --value wakemark.service)" != "$started_before" ] &&
  note "timer-started-service=yes"
for _ in $(seq 30); do
  [ "$(systemctl show -p ActiveState --value wakemark.service)" != activating ] && break
  sleep 1
done
read_journal_until "$results/journal-timer" whole_run service_lines "$cursor"
kill "$collector"
wait "$collector" 2>/dev/null
[ -e "$database" ] && [ "$(database_state)" = "$database_before" ] && note "database-unchanged=yes"
systemctl stop wakemark.timer
rm -rf /etc/systemd/system/wakemark.timer.d /etc/systemd/system/wakemark.service.d
systemctl daemon-reload

# As an administrator would: enable the timer, then remove, then purge the package. Not on the
# emulated arm64 machine, whose systemd stops answering after a package's removal there; the
# package's scripts are the same on every architecture.
if [ -e /opt/test/skip-remove ]; then
  finish_check
fi
# The last run failed, as on a host whose history went away: the removal must not leave the
# unit listed as failed.
with_wtmp /nonexistent/wtmp
systemctl start wakemark.service 2>/dev/null || true
note "before-remove-service=$(systemctl is-failed wakemark.service)"
rm -rf /etc/systemd/system/wakemark.service.d
systemctl daemon-reload
systemctl enable --now wakemark.timer
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq wakemark >"$results/remove.log" 2>&1
note "after-remove-timer=$(systemctl is-active wakemark.timer)"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq wakemark >"$results/purge.log" 2>&1
systemctl daemon-reload
note "after-purge-left=$(find /etc /lib/systemd /usr /var/lib/systemd -name '*wakemark*' 2>/dev/null | tr '\n' ' ')"
note "after-purge-failed=$(systemctl list-units --failed --plain --no-legend | tr '\n' ' ')"
finish_check
