# shellcheck shell=bash
# What the scripts share; each script sources it first, after naming itself.
#   script_name="system test (bookworm amd64)"   # how its messages begin (default: the file's name)
#   . scripts/lib.sh
#   make_work wakemark-system-test               # sets `work`, removed at exit (see below)
#   fail "the package could not be built"        # exit 1
#   skip "it needs root"                         # exit 77
#   journal_remote=$(journal_remote_program)     # empty where systemd-journal-remote is missing
#
# Exit statuses: 0 done, 1 failed, 77 could not run here (no root, a tool or a mirror missing).
# A script passes a 77 of a script it runs on as its own. Only .ci/run turns a 77 into a warning
# (a stage that may be missing from a machine, such as the collector where unstable does not give
# its packages) or a failure (every other stage: CI's machine must run them all); make reports it
# as the error it is.

# The cached roots, packages, compiler caches and collector, kept between runs.
cache_dir=${WAKEMARK_SYSTEM_CACHE:-/var/cache/wakemark-system-test}
script_name=${script_name:-$(basename "$0" .sh)}
SKIPPED=77

# A script may define on_failure (called by fail before it exits) to keep what it needs looked at.
fail() {
  echo "$script_name: $1" >&2
  if declare -F on_failure >/dev/null; then
    on_failure
  fi
  exit 1
}

skip() {
  echo "$script_name: skipped: $1" >&2
  exit "$SKIPPED"
}

# A scratch folder under /var/tmp (roots need a file system that allows device files and
# executables), removed when the script exits; WAKEMARK_SYSTEM_KEEP=1 keeps it for a look
# afterwards, and says where it is.
make_work() {  # name prefix
  work=$(mktemp -d "/var/tmp/$1.XXXXXX")
  if [ -n "${WAKEMARK_SYSTEM_KEEP:-}" ]; then
    echo "$script_name: keeping $work"
  else
    trap 'rm -rf "$work"' EXIT
  fi
}

require_root() {  # why root is needed
  [ "$(id -u)" -eq 0 ] || skip "it needs root, $1"
}

# systemd-journal-remote, which writes a journal file from the export format; empty where it is
# not installed (scripts/setup.sh installs it).
journal_remote_program() {
  ls /lib/systemd/systemd-journal-remote /usr/lib/systemd/systemd-journal-remote 2>/dev/null | head -n 1 || true
}
