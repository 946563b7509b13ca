#!/usr/bin/env bash
# The Debian package on a real systemd, per release. A root made by debootstrap (from the mirror
# of this machine's apt sources, cached between runs) gets the package installed with apt and is
# booted under systemd-nspawn, three times, so that its history holds real boots and shutdowns.
# In the last boot a check unit runs the service against a loopback collector and checks the
# journal, the settings file, the timer, remove and purge; this script reads its results.
#   scripts/system_test.sh bookworm [PACKAGE_DIR]   the package that `make deb` built here
#   scripts/system_test.sh trixie                   builds the package and runs the suite in a
#                                                   trixie root first (Debian builds a package
#                                                   on the release it is for)
# Run as root (make system-test). Where debootstrap or systemd-nspawn cannot work, the test is
# skipped with a message, except in CI (CI=1), where that is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
release=${1:-bookworm}
package_dir=${2:-build-release}
cache_dir=${WAKEMARK_SYSTEM_CACHE:-/var/cache/wakemark-system-test}
case "$release" in
  bookworm) extra_packages= ;;
  # Boots there are kept by wtmpdb only; sqlite3 lets the guest list the database's rows.
  trixie) extra_packages=,wtmpdb,libpam-wtmpdb,sqlite3 ;;
  *) echo "system test: unknown release: $release" >&2; exit 2 ;;
esac

skip() {
  if [ -n "${CI:-}" ]; then
    echo "system test ($release): cannot run: $1" >&2
    exit 1
  fi
  echo "system test ($release) skipped: $1"
  exit 0
}
fail() {
  echo "system test ($release): $1" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || skip "it needs root"
command -v debootstrap >/dev/null || skip "debootstrap is missing (scripts/setup.sh system)"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is missing (scripts/setup.sh system)"
dense_writer=build/app/bench/bench_tools
[ -x "$dense_writer" ] || fail "$dense_writer is missing (make build)"

work=$(mktemp -d /var/tmp/wakemark-system-test.XXXXXX)
# WAKEMARK_SYSTEM_KEEP=1 keeps the roots and the logs for a look afterwards.
[ -n "${WAKEMARK_SYSTEM_KEEP:-}" ] && echo "system test: keeping $work" || trap 'rm -rf "$work"' EXIT
nspawn() { systemd-nspawn -q --register=no --keep-unit "$@"; }

# A root from its cached archive; made once with debootstrap: minimal, with systemd, and python3
# for the loopback collector.
unpack_root() {  # folder
  local cache="$cache_dir/$release-root.tar"
  if [ ! -s "$cache" ]; then
    local mirror
    mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
    mirror=${mirror:-$(awk '$1 == "deb" && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)}
    mirror=${mirror:-http://deb.debian.org/debian}
    echo "system test: making a $release root from $mirror"
    mkdir -p "$work/fresh" "$cache_dir"
    debootstrap --variant=minbase \
      --include=systemd,systemd-sysv,dbus,util-linux,procps,python3-minimal$extra_packages \
      "$release" "$work/fresh" "$mirror" >"$work/debootstrap.log" 2>&1 || {
      tail -n 20 "$work/debootstrap.log" >&2
      skip "debootstrap failed"
    }
    tar -C "$work/fresh" -cf "$cache.partial" . && mv "$cache.partial" "$cache"
    rm -rf "$work/fresh"
  fi
  mkdir "$1"
  tar -C "$1" -xf "$cache"
}

# The trixie package is built in a root of its own, which has only build-essential and what
# debian/control names (cached for that control file), from this checkout's files; the suite
# then runs against that very build.
build_package_in_root() {
  local build_root="$work/build-root" control_key
  control_key=$(sha256sum debian/control | cut -c1-16)
  local cache="$cache_dir/$release-build-$control_key.tar"
  if [ -s "$cache" ]; then
    mkdir "$build_root"
    tar -C "$build_root" -xf "$cache"
  else
    unpack_root "$build_root"
    mkdir -p "$build_root/src/debian"
    cp debian/control "$build_root/src/debian/"
    echo "system test: installing build-essential and the Build-Depends of debian/control in the $release root"
    nspawn -D "$build_root" /bin/sh -c 'apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends build-essential &&
      DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends /src' \
      >"$work/build-deps.log" 2>&1 || { tail -n 20 "$work/build-deps.log" >&2; fail "the build dependencies could not be installed"; }
    rm -rf "$build_root/src"
    mkdir -p "$cache_dir"
    tar -C "$build_root" -cf "$cache.partial" . && mv "$cache.partial" "$cache"
  fi
  mkdir -p "$build_root/src"
  git ls-files -z | tar --null -T - -cf - | tar -C "$build_root/src" -xf -
  echo "system test: dpkg-buildpackage in the $release root"
  nspawn -D "$build_root" --chdir=/src /bin/sh -c 'dpkg-buildpackage -b -us -uc' \
    >"$work/package-build.log" 2>&1 || { tail -n 30 "$work/package-build.log" >&2; fail "dpkg-buildpackage failed"; }
  echo "system test: the suite in the $release root (make test)"
  nspawn -D "$build_root" --chdir=/src /bin/sh -c 'make test BUILD_DIR=build-release' \
    >"$work/suite.log" 2>&1 || { tail -n 40 "$work/suite.log" >&2; fail "the suite failed on $release"; }
  grep -E 'tests passed|tests failed' "$work/suite.log" | tail -n 1
  package=$(ls -t "$build_root"/wakemark_*.deb | head -n 1)
  mkdir -p "$package_dir"
  cp "$package" "$package_dir/"
  package="$package_dir/$(basename "$package")"
}

if [ "$release" = bookworm ]; then
  package=$(ls -t "$package_dir"/wakemark_*.deb 2>/dev/null | head -n 1)
  [ -n "$package" ] || fail "no package in $package_dir (make deb)"
else
  package_dir=build-$release
  build_package_in_root
fi
echo "system test: booting $package in a $release root"

root="$work/root"
unpack_root "$root"
# Install the package with apt (its dependencies come from the mirror), then the test files.
mkdir -p "$root/opt/test"
cp "$package" "$root/opt/test/wakemark.deb"
cp scripts/system_test/collector.py scripts/system_test/check.sh "$root/opt/test/"
"$dense_writer" dense "$root/opt/test/dense-wtmp" 30000
chmod 0644 "$root/opt/test/dense-wtmp"
nspawn -D "$root" /bin/sh -c \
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
    fail "boot $boot ended with $status, not $expected"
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
# "start end status" of each session line of a journal, in nanoseconds.
sessions_of() {
  grep '"name":"session"' "$results/$1" |
    sed -E 's/.*"startTimeUnixNano":([0-9]+).*"endTimeUnixNano":([0-9]+).*"status":\{([^}]*)\}.*/\1 \2 \3/' |
    sed -E 's/ "code":2$/ Ok/; s/ "message":"([^"]*)","code":1$/ \1/'
}

if [ "$release" = bookworm ]; then
  # Sessions against `last -x`: one per boot, at the boot's time to the second, the last ongoing.
  grep '"name":"session"' "$results/journal-up" | sed 's/.*"startTime":"\([^.]*\)\..*/\1/' | sort \
    >"$work/session-starts" || true
  awk '$1 == "reboot" {print $5}' "$results/last" | sed 's/T/ /; s/[+-][0-9][0-9]:[0-9][0-9]$//' | sort \
    >"$work/last-boots" || true
  check "three boots in wtmp" test "$(wc -l <"$work/last-boots")" -eq 3
  check "one session per boot, at the boot's time" diff "$work/last-boots" "$work/session-starts"
  check "the timer's run: one session per boot" test "$(grep -c '"name":"session"' "$results/journal-timer")" -eq 3
else
  # Sessions against the database's boot rows: start = Login, end = Logout, Ok; the running boot
  # (no Logout, the last row) ongoing. Under nspawn every Login is the host's boot time, so the
  # rows are compared one by one, not as distinct boots.
  awk '$2 == 1 {print $3, $4}' "$results/rows" >"$work/boot-rows"
  awk '{ if ($2 != "-") print $1 "000", $2 "000", "Ok"; else print $1 "000", "-", "Ongoing session" }' \
    "$work/boot-rows" >"$work/expected-sessions"
  sessions_of journal-up | awk '$3 == "Ongoing" {$2 = "-"} {print}' >"$work/sessions"
  sessions_of journal-timer | awk '$3 == "Ongoing" {$2 = "-"} {print}' >"$work/timer-sessions"
  check "three boot rows in the database" test "$(wc -l <"$work/boot-rows")" -eq 3
  check "only the last boot row has no Logout" test "$(awk '$2 == "-"' "$work/boot-rows" | wc -l)" -eq 1
  check "one session per boot row: Login to Logout, Ok" diff "$work/expected-sessions" "$work/sessions"
  check "the timer's run reads the database" diff "$work/expected-sessions" "$work/timer-sessions"
  check "a wtmp without boots: the warning names the database" has journal-wtmp \
    "WARN no boot or shutdown record in \"/var/log/wtmp\": this system keeps its boots in /var/lib/wtmpdb/wtmp.db"
  check "the database is unchanged by the runs" has_line state "database-unchanged=yes"
fi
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
  echo "system test ($release): guest state:" >&2
  cat "$results/state" >&2
  exit 1
fi
echo "system test ($release) passed"
