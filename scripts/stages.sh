# Named, timed stages, so that every CI log shows where the time went. Each stage prints its name
# when it starts and when it ends. Where WAKEMARK_STAGE_LOG names a file (.ci/run sets it), each
# stage's seconds are added to it, and the table lists them all.
#   . scripts/stages.sh; stage NAME COMMAND...   COMMAND (a function too) as the stage NAME
#   bash scripts/stages.sh NAME COMMAND...       the same, from a Makefile
#   bash scripts/stages.sh --table               every stage so far, and the run's total

stage() {  # name, command...
  local name=$1 start status=0 depth=${WAKEMARK_STAGE_DEPTH:-0}
  start=$(date +%s%N)
  shift
  printf '\n==== stage: %s\n' "$name"
  # A stage within a stage is indented under it in the table.
  WAKEMARK_STAGE_DEPTH=$((depth + 1)) "$@" || status=$?
  local seconds=$((($(date +%s%N) - start) / 1000000000)) result=ok
  [ "$status" -eq 0 ] || result="failed ($status)"
  [ "$status" -ne 77 ] || result="skipped (77)"
  if [ -n "${WAKEMARK_STAGE_LOG:-}" ]; then
    printf '%s\t%d\t%*s%s\t%d\t%s\n' "$start" "$depth" $((2 * depth)) '' "$name" "$seconds" "$result" \
      >>"$WAKEMARK_STAGE_LOG"
  fi
  printf '==== stage %s: %s, %d s\n' "$name" "$result" "$seconds"
  return "$status"
}

stage_table() {
  [ -s "${WAKEMARK_STAGE_LOG:-}" ] || return 0
  printf '\n%-100s %7s  %s\n' stage seconds result
  # In the order the stages started, each above the stages within it.
  sort -t "$(printf '\t')" -k1,1n "$WAKEMARK_STAGE_LOG" |
    awk -F '\t' '{ printf "%-100s %7d  %s\n", $3, $4, $5 }'
  if [ -n "${WAKEMARK_STAGE_START:-}" ]; then
    printf '%-100s %7d\n' "the whole run (stages marked \"background\" overlap others)" \
      $(($(date +%s) - WAKEMARK_STAGE_START))
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  if [ "${1:-}" = --table ]; then
    stage_table
  else
    stage "$@"
  fi
fi
