#!/usr/bin/env bash
# Lists the tests of the last ctest run in BUILD_DIR that were skipped, each with the reason it
# gave (GoogleTest's message after "Skipped"), so that a run that passed says what it did not
# check.
#   scripts/skipped_tests.sh build
set -euo pipefail
log=${1:-build}/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3 }
  / Skipped$/ && name != "" { getline reason; skipped[name] = reason; order[++count] = name }
  END {
    if (count == 0) exit
    printf "\n%d tests skipped here:\n", count
    for (i = 1; i <= count; i++) printf "  %s: %s\n", order[i], skipped[order[i]]
  }' "$log"
