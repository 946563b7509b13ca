#!/usr/bin/env bash
# The README's quick start (its first install, `make run` and `make test`), as written, in a root
# of another release that has only what a minimal install has, from this checkout's committed
# files: the next Debian release ("forky", testing) builds from the same source as the current
# ones.
#   scripts/suite_in_root.sh RELEASE     (as root; the suite's log: build-RELEASE/suite.log)
set -euo pipefail
cd "$(dirname "$0")/.."
release=${1:?usage: scripts/suite_in_root.sh RELEASE}
out=build-$release
script_name="suite on $release"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
require_root "for a $release root"
make_work wakemark-suite
# shellcheck source=scripts/roots.sh
. scripts/roots.sh

root="$work/build-root"
# What a minimal install has, and then the README's quick start as written.
unpack_minimal_root "$root" "$release"
copy_checkout "$root"
readme_commands >"$root/src/.readme-commands"
mkdir -p "$out"
echo "suite on $release: the README's quick start in a minimal root (make run, make test)"
status=0
apt_cache_nspawn "$release" -D "$root" --chdir=/src bash scripts/quick_start.sh .readme-commands >"$out/suite.log" 2>&1 || status=$?
grep -E '^(g\+\+|c\+\+) \(|cmake version' "$out/suite.log" || true
grep -E 'tests passed|tests failed' "$out/suite.log" | tail -n 1
[ "$status" -eq 0 ] || { tail -n 40 "$out/suite.log" >&2; fail "the quick start failed (log: $out/suite.log)"; }
