#!/usr/bin/env bash
# `make system-test`: every package's system test (scripts/system_test.sh), in two lanes at once.
# The trixie arm64 test, most of whose time is an emulated machine that keeps one CPU busy at a
# time, runs in the background (its log is printed when it ends); the others run in order beside
# it. The first failure stops both.
#   scripts/system_test_lanes.sh [DEB_DIR]    (as root; DEB_DIR holds the package of `make deb`)
set -euo pipefail
cd "$(dirname "$0")/.."
script_name="system test lanes"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
# shellcheck source=scripts/stages.sh
. scripts/stages.sh
deb_dir=${1:-build-release}
mkdir -p build
emulated_log=build/system-test-trixie-arm64.log

set -m
stage "system test: trixie arm64 (background: cross build, suite under qemu-user, two boots under qemu-system)" \
  bash scripts/system_test.sh trixie arm64 >"$emulated_log" 2>&1 &
emulated=$!
set +m
# A failure in the foreground stops the emulated test; what it had logged goes to this log too.
stop_emulated() {
  [ -n "$emulated" ] || return 0
  kill -- "-$emulated" 2>/dev/null || true
  wait "$emulated" 2>/dev/null || true
  printf '\n== system test: trixie arm64, stopped (%s)\n' "$emulated_log"
  cat "$emulated_log"
}
trap stop_emulated EXIT

stage "make deb ARCH=arm64 (bookworm: cross build, lintian, suite under qemu-user)" make --no-print-directory deb ARCH=arm64
stage "system test: bookworm amd64 (five boots under systemd-nspawn, one a crash)" bash scripts/system_test.sh bookworm amd64 "$deb_dir"
stage "system test: bookworm arm64 (the package under qemu-user)" bash scripts/system_test.sh bookworm arm64 build-release-arm64
stage "system test: trixie amd64 (make deb, suite, five boots)" bash scripts/system_test.sh trixie amd64

status=0
wait "$emulated" || status=$?
emulated=
printf '\n== system test: trixie arm64 (%s)\n' "$emulated_log"
cat "$emulated_log"
exit "$status"
