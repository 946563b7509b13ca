#!/usr/bin/env bash
# Follows the README's quick start as written, line by line, in the checkout it runs in (a root
# that has only what a minimal install has). A host with no login history at all (a minimal
# forky root has neither /var/log/wtmp nor wtmpdb's database) makes `make run` stop with the
# text that says so: that is what the run must do there, and the quick start goes on.
#   bash scripts/quick_start.sh COMMANDS_FILE
set -uo pipefail
script_name="quick start"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
while IFS= read -r line; do
  echo "+ $line"
  output=$(bash -c "$line" 2>&1)
  status=$?
  printf '%s\n' "$output"
  if [ "$status" -ne 0 ]; then
    if [[ "$line" == "make run "* ]] && grep -q 'no login history is at .*; name the file to read with -u PATH' <<<"$output"; then
      echo "quick start: this root has no login history, and make run says so"
      continue
    fi
    fail "'$line' failed with status $status"
  fi
done <"$1"
