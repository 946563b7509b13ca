#!/usr/bin/env bash
# The Debian package on a real systemd, per release and architecture. A root made by debootstrap
# (scripts/roots.sh, cached between runs) gets the package installed with apt and is booted
# several times, so that its history holds real boots and shutdowns: five times under
# systemd-nspawn on amd64 (two clean reboots, a crash, a clean reboot, then the running boot),
# and twice under qemu-system-aarch64 on arm64 (systemd cannot start its services under
# qemu-user; a boot there takes minutes, and the amd64 roots show every kind of session). In the last boot a check unit runs the service against a loopback collector and checks the journal,
# the settings file, the timer, remove and purge; this script reads its results.
#   scripts/system_test.sh bookworm amd64 [DIR]   the package that `make deb` built (build-release)
#   scripts/system_test.sh bookworm arm64 [DIR]   the package of `make deb ARCH=arm64`, installed in
#                                                 an arm64 root and run there on a wtmp fixture
#                                                 through qemu-user (no boot): the same sessions
#                                                 as the amd64 build's
#   scripts/system_test.sh trixie amd64           builds the package with `make deb` and runs the
#                                                 suite in a trixie root first (Debian builds a
#                                                 package on the release it is for); before the
#                                                 boots, histories made by wtmpdb itself are read
#                                                 and compared with `wtmpdb last -x`
#   scripts/system_test.sh trixie arm64           cross-builds it in a trixie root, with the suite
#                                                 through qemu-user (scripts/cross_deb.sh)
# Run as root (make system-test). Where debootstrap, systemd-nspawn or qemu cannot work, the
# test is skipped (exit 77) with a message; CI takes that for a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
release=${1:-bookworm}
arch=${2:-amd64}
case "$release/$arch" in
  bookworm/amd64) package_dir=${3:-build-release} ;;
  bookworm/arm64) package_dir=${3:-build-release-arm64} ;;
  trixie/amd64) package_dir=build-trixie ;;
  trixie/arm64) package_dir=build-trixie-arm64 ;;
  *) echo "system test: unknown release or architecture: $release $arch" >&2; exit 2 ;;
esac
name="$release $arch"
script_name="system test ($name)"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh

# What a failed test read and logged (the guest's results, the boots' consoles, the logs of its
# steps) outlives the work folder, beside the cached roots; the newest five are kept.
on_failure() {
  [ -n "${work:-}" ] && [ -d "$work" ] || return 0
  local kept
  kept="$cache_dir/failed/$(date -u +%Y%m%dT%H%M%S)-$release-$arch"
  mkdir -p "$kept"
  cp "$work"/*.log "$kept/" 2>/dev/null || true
  [ -d "$work/root/opt/test/results" ] && cp -r "$work/root/opt/test/results" "$kept/" 2>/dev/null
  echo "system test ($name): its logs and the guest's results are kept in $kept" >&2
  ls -1d "$cache_dir"/failed/*/ | head -n -5 | xargs -r rm -rf
}
require_root "for roots, systemd-nspawn and qemu"
command -v debootstrap >/dev/null || skip "debootstrap is missing (scripts/setup.sh system)"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is missing (scripts/setup.sh system)"
dense_writer=build/app/bench/bench_tools
[ -x "$dense_writer" ] || fail "$dense_writer is missing (cmake --build build --target bench_tools)"

make_work wakemark-system-test
# shellcheck source=scripts/roots.sh
. scripts/roots.sh
enable_emulation "$arch"

# The trixie package is built from this checkout's files in a root that has only what a minimal
# install has, where the README's quick start is followed as written (what to install first,
# then its two commands, the suite among them); then `make deb` there.
build_package_in_root() {
  local build_root="$work/build-root"
  unpack_minimal_root "$build_root" "$release"
  copy_checkout "$build_root"
  echo "system test: the README's quick start in a minimal $release root:"
  readme_commands | sed 's/^/  /'
  readme_commands >"$build_root/src/.readme-commands"
  apt_cache_nspawn "$release" -D "$build_root" --chdir=/src bash scripts/quick_start.sh .readme-commands >"$work/readme.log" 2>&1 ||
    { tail -n 40 "$work/readme.log" >&2; fail "the README's quick start failed on a minimal $release"; }
  grep -E 'tests passed|tests failed' "$work/readme.log" | tail -n 1
  echo "system test: make deb in the $release root"
  apt_cache_nspawn "$release" -D "$build_root" --chdir=/src make deb >"$work/package-build.log" 2>&1 ||
    { tail -n 30 "$work/package-build.log" >&2; fail "make deb failed"; }
  # The package's suite ran while it was made (debian/rules): its summary, and lintian's.
  grep -E '^ *Architecture:|^lintian \(|tests passed|tests failed|^package suite:' "$work/package-build.log" || true
  mkdir -p "$package_dir"
  cp "$build_root"/src/build-release/wakemark_*.deb "$build_root/src/build-release/lintian.txt" "$package_dir/"
}

case "$release/$arch" in
  trixie/amd64) build_package_in_root ;;
  trixie/arm64) bash scripts/cross_deb.sh "$arch" "$release" "$package_dir" ;;
esac
package=$(ls -t "$package_dir"/wakemark_*_"$arch".deb 2>/dev/null | head -n 1)
[ -n "$package" ] || fail "no $arch package in $package_dir (make deb)"
echo "system test: $(dpkg-deb -f "$package" Package Version Architecture | tr '\n' ' ')"

root="$work/root"
unpack_root "$root" "$release" "$arch"
# Install the package with apt (its dependencies come from the mirror), then the test files.
mkdir -p "$root/opt/test"
cp "$package" "$root/opt/test/wakemark.deb"
nspawn -D "$root" /bin/sh -c \
  'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /opt/test/wakemark.deb' \
  >"$work/install.log" 2>&1 || { tail -n 20 "$work/install.log" >&2; skip "the package could not be installed"; }

# bookworm on arm64: the packaged binary on a fixture, through qemu-user, against the amd64 build.
if [ "$release/$arch" = bookworm/arm64 ]; then
  "$dense_writer" wtmp "$root/opt/test/wtmp" 20000
  chmod 0644 "$root/opt/test/wtmp"
  # The ongoing session ends when each run ends.
  sessions() {
    grep '"name":"session"' | sed -E 's/.*"startTimeUnixNano":([0-9]+).*"endTimeUnixNano":([0-9]+).*"status":\{([^}]*)\}.*/\1 \2 \3/' |
      sed -E 's/^([0-9]+) [0-9]+ ("message":"Ongoing session".*)/\1 - \2/'
  }
  nspawn -D "$root" /usr/bin/wakemark -n fixture -u /opt/test/wtmp -o http://127.0.0.1:9 2>/dev/null |
    sessions >"$work/arm64-sessions" || true
  build/app/wakemark -n fixture -u "$root/opt/test/wtmp" -o http://127.0.0.1:9 2>/dev/null |
    sessions >"$work/amd64-sessions" || true
  echo "system test: $(wc -l <"$work/amd64-sessions") sessions from the amd64 build, $(wc -l <"$work/arm64-sessions") from the arm64 package"
  [ -s "$work/amd64-sessions" ] || fail "the amd64 build printed no session"
  diff "$work/amd64-sessions" "$work/arm64-sessions" >&2 || fail "the arm64 package's sessions differ from the amd64 build's"
  echo "system test ($name) passed"
  exit 0
fi

# trixie on amd64: histories that wtmpdb itself makes (cycles with crashes, an import, a rotate),
# read by the packaged binary and compared with `wtmpdb last -x` of the same file.
if [ "$release/$arch" = trixie/amd64 ]; then
  cp scripts/system_test/wtmpdb_histories.py "$root/opt/test/"
  nspawn -D "$root" python3 /opt/test/wtmpdb_histories.py >"$work/histories.log" 2>&1 || true
  rm "$root/opt/test/wtmpdb_histories.py"
fi

cp scripts/system_test/collector.py scripts/system_test/guest.sh "$root/opt/test/"
# The OpenTelemetry Collector (make collector), amd64 only: the service exports to it.
otelcol=build/otelcol/wakemark-otelcol
if [ "$arch" = amd64 ] && [ -x "$otelcol" ]; then
  mkdir -p "$root/opt/test/otelcol"
  cp "$otelcol" collector/configs/forward.yaml collector/wakemark-otelcol.service "$root/opt/test/otelcol/"
elif [ "$arch" = amd64 ]; then
  echo "WARNING: system test ($name): $otelcol is missing (make collector): the service is not run against the real collector" >&2
fi
# On amd64, two clean reboots, a crash, a clean reboot, then the boot that checks; the emulated
# machine, where a boot takes minutes, boots twice.
boots=$([ "$arch" = amd64 ] && echo 5 || echo 2)
crash_boots=$([ "$arch" = amd64 ] && echo 3 || echo)
echo "$boots" >"$root/opt/test/boots"
echo "$crash_boots" >"$root/opt/test/crash-boots"
[ "$arch" = amd64 ] && echo 120 >"$root/opt/test/journal-wait" || echo 240 >"$root/opt/test/journal-wait"
[ "$arch" = amd64 ] || touch "$root/opt/test/skip-remove"
# Many span lines must not make journald drop the flush line; the emulated machine writes them
# some fifty times slower, so it gets fewer.
dense_pairs=$([ "$arch" = amd64 ] && echo 30000 || echo 5000)
"$dense_writer" dense "$root/opt/test/dense-wtmp" "$dense_pairs"
chmod 0644 "$root/opt/test/dense-wtmp"
# (Named without "wakemark": after purge nothing of that name may be left.)
cp scripts/system_test/system-check.service "$root/etc/systemd/system/"
ln -sf /etc/systemd/system/system-check.service "$root/etc/systemd/system/multi-user.target.wants/system-check.service"

# Boots that end in a reboot, then the one that checks and powers off.
boot_nspawn() {  # boot number
  local status expected
  set +e
  timeout 300 systemd-nspawn -q -D "$root" -b --register=no --keep-unit --private-network >"$work/boot-$1.log" 2>&1
  status=$?
  set -e
  # nspawn ends a reboot with 133.
  expected=$([ "$1" -lt "$boots" ] && echo 133 || echo 0)
  if [ "$status" -ne "$expected" ]; then
    tail -n 30 "$work/boot-$1.log" >&2
    fail "boot $1 ended with $status, not $expected"
  fi
}
# A whole arm64 machine, emulated: the release's kernel, the root shared from here through
# virtiofs (so the results are read in place), no network. No udev runs in the root, so the
# serial getty, which would wait for its device, is masked. Once in a while the emulated machine
# stops dead (seen in systemd's boot, with virtiofsd idle and the guest's PID 1 silent), or its
# systemd catches SIGILL and freezes while journald goes on (seen once in eleven runs, in the
# middle of the check, which then powers the machine off itself): a boot whose console says
# nothing for five minutes, that does not end within 900 s, or whose check did not finish, is
# taken as stuck, and returns 124. The longest quiet stretch of a good boot, the check's dense
# run, lasts about 75 s.
boot_qemu() {  # boot number
  local status socket="$work/virtiofs.sock" log="$work/boot-$1.log"
  rm -f "$socket"
  /usr/lib/qemu/virtiofsd --socket-path="$socket" -o source="$root" -o cache=none >"$work/virtiofsd-$1.log" 2>&1 &
  local virtiofsd=$!
  for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
  # Emulated CPUs scale poorly past a few, and the machine takes at most 8.
  local cpus=$(($(nproc) < 4 ? $(nproc) : 4))
  timeout 900 qemu-system-aarch64 -M virt -cpu cortex-a72 -smp "$cpus" -m 1024 -nographic -no-reboot -nic none \
    -object memory-backend-memfd,id=mem,size=1024M,share=on -numa node,memdev=mem \
    -chardev socket,id=root,path="$socket" -device vhost-user-fs-pci,chardev=root,tag=root \
    -kernel "$work/vmlinuz" -append "rootfstype=virtiofs root=root rw console=ttyAMA0 systemd.mask=serial-getty@ttyAMA0.service" \
    </dev/null >"$log" 2>&1 &
  local machine=$! size=-1 quiet=0
  while kill -0 "$machine" 2>/dev/null; do
    sleep 10
    if [ "$(stat -c %s "$log")" = "$size" ]; then
      quiet=$((quiet + 10))
    else
      size=$(stat -c %s "$log") quiet=0
    fi
    [ "$quiet" -lt 300 ] || { pkill -P "$machine" 2>/dev/null; kill "$machine" 2>/dev/null; break; }
  done
  status=0
  wait "$machine" || status=$?
  kill "$virtiofsd" 2>/dev/null || true
  wait "$virtiofsd" 2>/dev/null || true
  # `timeout` ends a machine that never powers off with 124: stuck as well.
  if [ "$quiet" -ge 300 ] || [ "$status" -eq 124 ]; then
    echo "system test: boot $1 $([ "$quiet" -ge 300 ] && echo "said nothing for $quiet s" || echo "did not end within 900 s"): stuck" >&2
    tail -n 5 "$log" >&2
    return 124
  fi
  [ "$status" -eq 0 ] || { tail -n 30 "$log" >&2; fail "boot $1 ended with $status"; }
  # -no-reboot: a reboot ends qemu as a power-off does; the check counts the boots.
  [ "$(cat "$root/opt/test/boot-number" 2>/dev/null)" = "$1" ] ||
    { tail -n 30 "$log" >&2; fail "boot $1 did not reach the check"; }
  # A machine that stopped in the middle of the check (a panic also ends qemu with -no-reboot)
  # is taken as stuck.
  if [ "$1" -eq "$boots" ] && ! grep -qx 'check-finished=yes' "$root/opt/test/results/state" 2>/dev/null; then
    echo "system test: boot $1 ended before its check had finished" >&2
    if grep -qx 'systemd-stopped=yes' "$root/opt/test/results/state" 2>/dev/null; then
      echo "system test: systemd stopped answering in the emulated machine; its last words:" >&2
      sed 's/^/  /' "$root/opt/test/results/systemd-stopped" >&2
    fi
    tail -n 30 "$log" >&2
    return 124
  fi
}
# Every boot, from the root as it was before the first. A machine that got stuck leaves a history
# with a boot that never ended, so its boots start again once from that root.
boot_qemu_all() {
  local boot
  for boot in $(seq "$boots"); do
    echo "system test: boot $boot under qemu-system-aarch64"
    boot_qemu "$boot" || return
  done
}
if [ "$arch" = amd64 ]; then
  for boot in $(seq "$boots"); do boot_nspawn "$boot"; done
else
  command -v qemu-system-aarch64 >/dev/null && [ -x /usr/lib/qemu/virtiofsd ] ||
    skip "qemu-system-aarch64 or virtiofsd is missing (scripts/setup.sh system)"
  unpack_kernel "$release" "$arch" "$work/vmlinuz"
  tar -C "$root" -cf "$work/root-before-boots.tar" .
  status=0
  boot_qemu_all || status=$?
  if [ "$status" -eq 124 ]; then
    echo "system test: the emulated machine got stuck; its boots start again from the root as it was"
    rm -rf "$root"
    mkdir "$root"
    tar -C "$root" -xf "$work/root-before-boots.tar"
    status=0
    boot_qemu_all || status=$?
  fi
  [ "$status" -eq 0 ] || fail "the emulated machine got stuck twice"
  rm -f "$work/root-before-boots.tar"
fi

results="$root/opt/test/results"
grep -qx 'check-finished=yes' "$results/state" 2>/dev/null || {
  tail -n 30 "$work/boot-$boots.log" >&2
  fail "the check in the last boot did not finish"
}
failed=0
# A failed check shows what it judged: the first and last lines of the guest's file it read.
judged=
check() {  # description, command...
  local what=$1
  shift
  judged=
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failed=1
    [ -z "$judged" ] || show_judged "$judged" >&2
  fi
}
show_judged() {  # results file
  local file="$results/$1" lines
  [ -e "$file" ] || { echo "  ($1: no such file)"; return; }
  lines=$(wc -l <"$file")
  echo "  $1, $lines lines:"
  if [ "$lines" -le 16 ]; then
    cut -c1-240 "$file"
  else
    head -n 6 "$file" | cut -c1-240
    echo "..."
    tail -n 10 "$file" | cut -c1-240
  fi | sed 's/^/  | /'
}
judging() { judged=$1; shift; "$@"; }  # results file, command...
has() { judged=$1; grep -qF -- "$2" "$results/$1"; }
has_line() { judged=$1; grep -qxF -- "$2" "$results/$1"; }
lacks_escapes() { judged=$1; ! grep -q $'\e' "$results/$1"; }
# "start end status" of each session line of a journal, in nanoseconds.
# (None, where a journal holds no session line: the checks below then say what is missing.)
sessions_of() {
  { grep '"name":"session"' "$results/$1" || true; } |
    sed -E 's/.*"startTimeUnixNano":([0-9]+).*"endTimeUnixNano":([0-9]+).*"status":\{([^}]*)\}.*/\1 \2 \3/' |
    sed -E 's/ "code":2$/ Ok/; s/ "message":"([^"]*)","code":1$/ \1/'
}

if [ "$release" = bookworm ]; then
  # Sessions against `last -x`: one per boot, at the boot's time to the second, the last ongoing.
  grep '"name":"session"' "$results/journal-up" | sed 's/.*"startTime":"\([^.]*\)\..*/\1/' | sort \
    >"$work/session-starts" || true
  awk '$1 == "reboot" {print $5}' "$results/last" | sed 's/T/ /; s/[+-][0-9][0-9]:[0-9][0-9]$//' | sort \
    >"$work/last-boots" || true
  check "$boots boots in wtmp" judging last test "$(wc -l <"$work/last-boots")" -eq "$boots"
  check "one session per boot, at the boot's time" judging journal-up diff "$work/last-boots" "$work/session-starts"
  check "the timer's run: one session per boot" judging journal-timer test "$(grep -c '"name":"session"' "$results/journal-timer")" -eq "$boots"
  grep '"name":"session"' "$results/direct" | sed 's/.*"startTime":"\([^.]*\)\..*/\1/' | sort >"$work/direct-starts" || true
  check "no -u where there is no database: wtmp's sessions" judging direct diff "$work/last-boots" "$work/direct-starts"
else
  # Sessions against the database's boot rows, paired in time order as the program pairs them:
  # start = Login, end = Logout, Ok; the running boot (no Logout) ongoing. Under nspawn every
  # Login is the host's boot time, which wtmpdb works out anew at each boot, so two boots' Logins
  # may differ by a microsecond either way (seen: the running boot's 1 us before an earlier
  # one's). A boot with no Logout followed in time by another then ends at that boot, "No
  # shutdown time recorded", as it would on any host; among equal Logins it comes last.
  awk '$2 == 1 {print $3, $4}' "$results/rows" >"$work/boot-rows" || true
  awk '{ print $1, ($2 == "-"), $2 }' "$work/boot-rows" | sort -k1,1n -k2,2n | awk '
    { login[NR] = $1; logout[NR] = $3 }
    END {
      for (i = 1; i <= NR; i++) {
        if (logout[i] != "-") print login[i] "000", logout[i] "000", "Ok"
        else if (i == NR) print login[i] "000", "-", "Ongoing session"
        else print login[i] "000", login[i + 1] "000", "No shutdown time recorded"
      }
    }' | sort >"$work/expected-sessions"
  sessions_of journal-up | awk '$3 == "Ongoing" {$2 = "-"} {print}' | sort >"$work/sessions"
  sessions_of journal-timer | awk '$3 == "Ongoing" {$2 = "-"} {print}' | sort >"$work/timer-sessions"
  check "$boots boot rows in the database" judging rows test "$(wc -l <"$work/boot-rows")" -eq "$boots"
  check "only the crashed boots' rows and the last one have no Logout" \
    test "$(awk '$2 == "-"' "$work/boot-rows" | wc -l)" -eq $(($(echo "$crash_boots" | wc -w) + 1))
  check "one session per boot row: Login to Logout, Ok" judging journal-up diff "$work/expected-sessions" "$work/sessions"
  check "the timer's run reads the database" judging journal-timer diff "$work/expected-sessions" "$work/timer-sessions"
  sessions_of direct | awk '$3 == "Ongoing" {$2 = "-"} {print}' | sort >"$work/direct-sessions"
  check "no -u beside the database: the database's sessions" judging direct diff "$work/expected-sessions" "$work/direct-sessions"
  check "a wtmp without boots: the warning names the database" has journal-wtmp \
    "WARN no boot or shutdown record in \"/var/log/wtmp\": this system keeps its boots in /var/lib/wtmpdb/wtmp.db"
  check "the database is unchanged by the runs" has_line state "database-unchanged=yes"
fi
# Where the journal persists (not in the emulated machine), its sessions beside the database's,
# each end within a second: under nspawn every boot's start is the host's boot time, in both.
if [ "$release" != bookworm ] && grep -qx 'journal-read=/var/log/journal' "$results/state"; then
  sessions_of journal-sessions | awk '$3 == "Ongoing" {$2 = "-"} {print}' | sort >"$work/journal-sessions"
  check "the journal's sessions as the database's, within a second at each end" judging journal-sessions \
    python3 scripts/system_test/same_sessions.py "$work/expected-sessions" "$work/journal-sessions"
  if [ -e "$results/list-boots.json" ]; then
    check "each clean boot's session ends at its boot's last entry, as journalctl --list-boots gives it" \
      judging list-boots.json python3 scripts/system_test/same_sessions.py --last-entries "$results/list-boots.json" "$work/journal-sessions"
  fi
  check "$(echo "$crash_boots" | wc -w) crashed boot(s): No shutdown time recorded, from the journal too" judging journal-sessions \
    test "$(grep -c 'No shutdown time recorded' "$work/journal-sessions")" -eq "$(echo "$crash_boots" | wc -w)"
  # Side by side, for the record: the journal's sessions, journalctl's boots, wtmpdb's listing.
  sed 's/^/  journal session (start end status, ns): /' "$work/journal-sessions"
  sed 's/^/  journalctl --list-boots: /' "$results/list-boots"
  grep -E 'system boot|shutdown' "$results/wtmpdb-last" 2>/dev/null | sed 's/^/  wtmpdb last -x: /' || true
fi
if [ "$release/$arch" = trixie/amd64 ]; then
  grep -E '^(ok|FAILED): ' "$work/histories.log" | sed 's/^ok: /ok: wtmpdb /; s/^FAILED: /FAILED: wtmpdb /' || true
  check "histories made by wtmpdb: every one as wtmpdb last -x lists it" \
    sh -c "grep -q '^ok: ' '$work/histories.log' && ! grep -q '^FAILED: ' '$work/histories.log'"
  grep -q '^FAILED: ' "$work/histories.log" && cat "$work/histories.log" >&2
fi
# journalctl --list-boots: one line per boot, its index and its ID first.
check "the journal's boots ($(sed -n 's/^journal-read=//p' "$results/state")): one session each, as journalctl --list-boots lists them" judging journal-sessions \
  test "$(grep -c '"name":"session"' "$results/journal-sessions")" -eq "$(grep -cE '^ *-?[0-9]+ [0-9a-f]{32} ' "$results/list-boots")"
check "exactly one ongoing session" judging journal-up test "$(grep -c '"message":"Ongoing session"' "$results/journal-up")" -eq 1
check "journal as installed: the run's log lines, and no span line" judging journal-default \
  sh -c "grep -qF 'INFO [Ok(()), Ok(())]' '$results/journal-default' && ! grep -q '^{\"resourceSpans\"' '$results/journal-default'"
check "journal: start-up line: the package's version" has journal-up "INFO Running wakemark version $(dpkg-deb -f "$package" Version)"
check "journal: flush results with the collector up" has journal-up "INFO [Ok(()), Ok(())]"
check "journal: flush results with the collector named localhost ($(sed -n 's/^hosts-file=/\/etc\/hosts: /p' "$results/state"))" \
  has journal-localhost "INFO [Ok(()), Ok(())]"
check "journal: no escape sequences" lacks_escapes journal-up
check "journal: flush results with the collector down" has journal-down "INFO [Err(Other(\"error sending request for url (http://127.0.0.1:4318/v1/traces): error trying to connect"
check "journal: no escape sequences, collector down" lacks_escapes journal-down
check "journal -p warning: the run whose spans did not arrive, with the failure" has journal-down-warnings \
  "INFO [Err(Other(\"error sending request for url (http://127.0.0.1:4318/v1/traces): error trying to connect"
check "journal -p warning: nothing from a good run" judging journal-up-warnings test ! -s "$results/journal-up-warnings"
[ -s "$results/journal-up-warnings" ] && sed 's/^/  warning: /' "$results/journal-up-warnings" >&2
check "WAKEMARK_ARGS in /etc/default/wakemark reaches the program" judging journal-args \
  sh -c "grep -qF '\"stringValue\":\"from-settings\"' '$results/journal-args' && grep -qF '\"name\":\"tracer-from-settings\"' '$results/journal-args'"
check "the collector got the failed run's span, status error with the failure" \
  judging received grep -qaF 'could not open the login-accounting file "/nonexistent/wtmp"' "$results/received"
check "journal: the fatal failure" has journal-fatal "ERROR thread 'main' panicked at 'could not open the login-accounting file"
check "the fatal failure fails the unit" has state "fatal-result=exit-code"
check "journal: flush line after $dense_pairs sessions" has journal-dense "INFO [Ok(()), Ok(())]"
check "journal: all $((dense_pairs + 1)) span lines" judging journal-dense test "$(grep -c '^{"resourceSpans"' "$results/journal-dense")" -eq $((dense_pairs + 1))
if [ -d "$root/opt/test/otelcol" ]; then
  check "through the real collector: journal: flush results" has journal-otelcol "INFO [Ok(()), Ok(())]"
  check "the real collector's journal: ready, then stopped" \
    judging journal-otelcol-itself sh -c "grep -q 'Everything is ready' '$results/journal-otelcol-itself' && grep -q 'Shutdown complete' '$results/journal-otelcol-itself'"
  check "the real collector stopped cleanly" has_line state "otelcol-result=success"
  check "the real collector forwarded every span of the run, once" \
    judging journal-otelcol python3 scripts/system_test/same_spans.py "$results/journal-otelcol" "$results/received-via-otelcol"
  grep -E 'Everything is ready|Shutdown complete' "$results/journal-otelcol-itself" | cut -c1-120 | sed 's/^/  otelcol: /' || true
  grep -F 'INFO [' "$results/journal-otelcol" | sed 's/^/  wakemark: /' || true
fi
check "/etc/default/wakemark is 0600 root:root" has state "defaults=600 root:root"
check "the timer starts the service" has state "timer-started-service=yes"
if [ "$arch" = amd64 ]; then
  check "remove stops the timer" has_line state "after-remove-timer=inactive"
  check "purge leaves nothing named wakemark" has_line state "after-purge-left="
  check "the last run before the removal failed" has_line state "before-remove-service=failed"
  check "no failed unit after purge" has_line state "after-purge-failed="
fi
if [ "$failed" -ne 0 ]; then
  echo "system test ($name): guest state:" >&2
  cat "$results/state" >&2
  [ -s "$results/waits" ] && cat "$results/waits" >&2
  on_failure
  exit 1
fi
echo "system test ($name) passed"
