#!/usr/bin/env bash
# The README's test command (`make test`) in a build root of another release, from this
# checkout's committed files: the next Debian release ("forky", testing) builds from the same
# source as the current ones.
#   scripts/suite_in_root.sh RELEASE     (as root; the suite's log: build-RELEASE/suite.log)
set -euo pipefail
cd "$(dirname "$0")/.."
release=${1:?usage: scripts/suite_in_root.sh RELEASE}
cache_dir=${WAKEMARK_SYSTEM_CACHE:-/var/cache/wakemark-system-test}
out=build-$release

fail() {
  echo "suite on $release: $1" >&2
  exit 1
}
skip() { fail "$@"; }
[ "$(id -u)" -eq 0 ] || fail "it needs root, for a $release build root"
work=$(mktemp -d /var/tmp/wakemark-suite.XXXXXX)
[ -n "${WAKEMARK_SYSTEM_KEEP:-}" ] && echo "suite on $release: keeping $work" || trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/roots.sh
. scripts/roots.sh

root="$work/build-root"
unpack_build_root "$root" "$release" amd64
copy_checkout "$root"
mkdir -p "$out"
echo "suite on $release: make test"
status=0
build_nspawn "$release" amd64 -D "$root" --chdir=/src make test >"$out/suite.log" 2>&1 || status=$?
grep -E '^(g\+\+|c\+\+) \(|cmake version' "$out/suite.log" || true
grep -E 'tests passed|tests failed' "$out/suite.log" | tail -n 1
[ "$status" -eq 0 ] || { tail -n 40 "$out/suite.log" >&2; fail "make test failed (log: $out/suite.log)"; }
