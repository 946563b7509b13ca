#!/usr/bin/env bash
# `make collector-test`: wakemark against the OpenTelemetry Collector itself (scripts/collector.sh
# builds it): the end-to-end tests that go through it (also with the ThreadSanitizer build of
# `make check`, where it is there), then a fleet of 100 hosts in network
# namespaces with it as their gateway (scripts/fleet_test.py).
#   scripts/collector_test.sh [BUILD_DIR]    (as root)
# Where the collector cannot be built here (unstable not giving its packages, not root), the
# tests are skipped (exit 77): nothing else depends on them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
script_name="collector test"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
status=0
bash scripts/collector.sh "$build/otelcol" || status=$?
[ "$status" -ne "$SKIPPED" ] || skip "the OpenTelemetry Collector could not be built here (see above)"
[ "$status" -eq 0 ] || exit "$status"
WAKEMARK_OTELCOL="$PWD/$build/otelcol/wakemark-otelcol" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -R '^TheRealCollector\.'
python3 scripts/fleet_test.py "$build/app/wakemark" "$build/otelcol/wakemark-otelcol"
# The same tests with the ThreadSanitizer build of `make check`, where it is there.
if [ -x build-tsan/app/tests/wakemark_e2e_tests ]; then
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" \
    WAKEMARK_OTELCOL="$PWD/$build/otelcol/wakemark-otelcol" \
    ctest --test-dir build-tsan --output-on-failure --no-tests=error -R '^TheRealCollector\.'
fi
