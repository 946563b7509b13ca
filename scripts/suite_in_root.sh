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
# Such a root keeps no login history; a journal of five boots (three shut down cleanly, a crash,
# the running one), written here as journald would have kept it, is what the first `make run`
# must then report.
journal_remote=$(journal_remote_program)
[ -n "$journal_remote" ] || fail "systemd-journal-remote is missing (scripts/setup.sh)"
mkdir -p "$root/var/log/journal/5a4e0d1f3c2b4a69877d6e5f4c3b2a19"
awk 'BEGIN {
  for (i = 1; i <= 5; i++) {
    boot = 1798000000000000 + i * 86400000000; id = sprintf("%032x", 4096 + i)
    printf "__REALTIME_TIMESTAMP=%.0f\n__MONOTONIC_TIMESTAMP=2000000\n_BOOT_ID=%s\nMESSAGE=up\n\n", boot + 2000000, id
    if (i != 4 && i != 5)
      printf "__REALTIME_TIMESTAMP=%.0f\n__MONOTONIC_TIMESTAMP=3600000000\n_BOOT_ID=%s\nMESSAGE_ID=d93fb3c9c24d451a97cea615ce59c00b\nMESSAGE=Journal stopped\n\n", boot + 3600000000, id
  } }' >"$work/journal.export"
"$journal_remote" -o "$root/var/log/journal/5a4e0d1f3c2b4a69877d6e5f4c3b2a19/system.journal" "$work/journal.export" ||
  fail "systemd-journal-remote could not write the root's journal"
mkdir -p "$out"
echo "suite on $release: the README's quick start in a minimal root (make run, make test)"
status=0
apt_cache_nspawn "$release" -D "$root" --chdir=/src bash scripts/quick_start.sh .readme-commands >"$out/suite.log" 2>&1 || status=$?
grep -E '^(g\+\+|c\+\+) \(|cmake version' "$out/suite.log" || true
grep -E 'tests passed|tests failed' "$out/suite.log" | tail -n 1
[ "$status" -eq 0 ] || { tail -n 40 "$out/suite.log" >&2; fail "the quick start failed (log: $out/suite.log)"; }
# make run's sessions: one per boot of the journal, as it ended.
sessions=$(grep '"name":"session"' "$out/suite.log" || true)
ok=$(grep -c '"status":{"code":2}' <<<"$sessions" || true)
crashed=$(grep -c 'No shutdown time recorded' <<<"$sessions" || true)
ongoing=$(grep -c 'Ongoing session' <<<"$sessions" || true)
echo "suite on $release: make run reported $(grep -c . <<<"$sessions") sessions from the journal: $ok ended cleanly, $crashed crashed, $ongoing ongoing"
[ "$ok/$crashed/$ongoing" = 3/1/1 ] || fail "make run did not report the journal's five boots (3 clean, 1 crash, 1 running) (log: $out/suite.log)"
