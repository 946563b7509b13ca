#!/usr/bin/env bash
# The Debian package on a real systemd: a bookworm root made by debootstrap (from the mirror of
# this machine's apt sources, cached between runs) gets the package installed with apt and is
# booted under systemd-nspawn, three times, so that its wtmp holds real boots and shutdowns.
# In the last boot a check unit runs the service against a loopback collector and checks
# the journal, the settings file, the timer, remove and purge; this script reads its results.
#   scripts/system_test.sh [PACKAGE_DIR]       (run as root; make system-test)
# Where debootstrap or systemd-nspawn cannot work, the test is skipped with a message, except
# in CI (CI=1), where that is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
package_dir=${1:-build-release}
cache=${WAKEMARK_SYSTEM_ROOT:-/var/cache/wakemark-system-test/bookworm-root.tar}

skip() {
  if [ -n "${CI:-}" ]; then
    echo "system test: cannot run: $1" >&2
    exit 1
  fi
  echo "system test skipped: $1"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "it needs root"
command -v debootstrap >/dev/null || skip "debootstrap is missing (scripts/setup.sh system)"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is missing (scripts/setup.sh system)"
package=$(ls -t "$package_dir"/wakemark_*.deb 2>/dev/null | head -n 1)
[ -n "$package" ] || { echo "system test: no package in $package_dir (make deb)" >&2; exit 1; }
dense_writer=build/app/bench/bench_tools
[ -x "$dense_writer" ] || { echo "system test: $dense_writer is missing (make build)" >&2; exit 1; }

work=$(mktemp -d /var/tmp/wakemark-system-test.XXXXXX)
# WAKEMARK_SYSTEM_KEEP=1 keeps the root and the logs for a look afterwards.
[ -n "${WAKEMARK_SYSTEM_KEEP:-}" ] && echo "system test: keeping $work" || trap 'rm -rf "$work"' EXIT
root="$work/root"

# The root, once: minimal bookworm with systemd, and python3 for the loopback collector.
if [ ! -s "$cache" ]; then
  mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  mirror=${mirror:-$(awk '$1 == "deb" && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)}
  mirror=${mirror:-http://deb.debian.org/debian}
  echo "system test: making a bookworm root from $mirror"
  mkdir -p "$work/fresh" "$(dirname "$cache")"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,util-linux,procps,python3-minimal \
    bookworm "$work/fresh" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -n 20 "$work/debootstrap.log" >&2
    skip "debootstrap failed"
  }
  tar -C "$work/fresh" -cf "$cache.partial" . && mv "$cache.partial" "$cache"
  rm -rf "$work/fresh"
fi
mkdir "$root"
tar -C "$root" -xf "$cache"

# Install the package with apt (its dependencies come from the mirror), then the test files.
mkdir -p "$root/opt/test"
cp "$package" "$root/opt/test/wakemark.deb"
cp scripts/system_test/collector.py scripts/system_test/check.sh "$root/opt/test/"
"$dense_writer" dense "$root/opt/test/dense-wtmp" 30000
chmod 0644 "$root/opt/test/dense-wtmp"
systemd-nspawn -q -D "$root" --register=no --keep-unit /bin/sh -c \
  'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /opt/test/wakemark.deb' \
  >"$work/install.log" 2>&1 || { tail -n 20 "$work/install.log" >&2; skip "the package could not be installed"; }
# (Named without "wakemark": after purge nothing of that name may be left.)
cp scripts/system_test/system-check.service "$root/etc/systemd/system/"
ln -sf /etc/systemd/system/system-check.service "$root/etc/systemd/system/multi-user.target.wants/system-check.service"

# Two boots that end in a reboot (nspawn exits with 133), then the one that checks and powers off.
for boot in 1 2 3; do
  set +e
  timeout 300 systemd-nspawn -q -D "$root" -b --register=no --keep-unit --private-network >"$work/boot-$boot.log" 2>&1
  status=$?
  set -e
  expected=$([ "$boot" -lt 3 ] && echo 133 || echo 0)
  if [ "$status" -ne "$expected" ]; then
    tail -n 30 "$work/boot-$boot.log" >&2
    echo "system test: boot $boot ended with $status, not $expected" >&2
    exit 1
  fi
done

results="$root/opt/test/results"
failed=0
check() {  # description, command...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failed=1
  fi
}
has() { grep -qF -- "$2" "$results/$1"; }
has_line() { grep -qxF -- "$2" "$results/$1"; }
lacks_escapes() { ! grep -q $'\e' "$results/$1"; }

# Sessions against `last -x`: one per boot, at the boot's time to the second, the last ongoing.
grep '"name":"session"' "$results/journal-up" | sed 's/.*"startTime":"\([^.]*\)\..*/\1/' | sort \
  >"$work/session-starts" || true
awk '$1 == "reboot" {print $5}' "$results/last" | sed 's/T/ /; s/[+-][0-9][0-9]:[0-9][0-9]$//' | sort \
  >"$work/last-boots" || true
check "three boots in wtmp" test "$(wc -l <"$work/last-boots")" -eq 3
check "one session per boot, at the boot's time" diff "$work/last-boots" "$work/session-starts"
check "exactly one ongoing session" test "$(grep -c '"message":"Ongoing session"' "$results/journal-up")" -eq 1
check "journal: start-up line" has journal-up "INFO Running wakemark version 0.1.0-dev"
check "journal: flush results with the collector up" has journal-up "INFO [Ok(()), Ok(())]"
check "journal: no escape sequences" lacks_escapes journal-up
check "journal: flush results with the collector down" has journal-down "INFO [Err(Other(\"error sending request for url (http://127.0.0.1:4318/v1/traces): error trying to connect"
check "journal: no escape sequences, collector down" lacks_escapes journal-down
check "journal: the fatal failure" has journal-fatal "ERROR thread 'main' panicked at 'could not open the login-accounting file"
check "the fatal failure fails the unit" has state "fatal-result=exit-code"
check "journal: flush line after 30,000 sessions" has journal-dense "INFO [Ok(()), Ok(())]"
check "journal: all 30,001 span lines" test "$(grep -c '^{"resourceSpans"' "$results/journal-dense")" -eq 30001
check "/etc/default/wakemark is 0600 root:root" has state "defaults=600 root:root"
check "the timer starts the service" has state "timer-started-service=yes"
check "remove stops the timer" has_line state "after-remove-timer=inactive"
check "purge leaves nothing named wakemark" has_line state "after-purge-left="
check "no failed unit after purge" has_line state "after-purge-failed="
if [ "$failed" -ne 0 ]; then
  echo "system test: guest state:" >&2
  cat "$results/state" >&2
  exit 1
fi
echo "system test passed"
