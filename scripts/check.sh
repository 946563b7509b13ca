#!/usr/bin/env bash
# The quality gate behind `make check`: the whole suite under sanitizers, the other compiler
# and the release configuration, then every fuzz target for a fixed time. Each configuration
# has its own build folder; the first failure stops the run.
#   scripts/check.sh [asan|tsan|clang|release|fuzz]...   (default: all, in this order)
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-$(nproc)}
CLANG=${CLANG:-clang++-14}
common=(-G Ninja -DWAKEMARK_WERROR=ON)

# Every report is fatal and names the place; suppressions cover third-party code only.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"

step() { printf '\n== %s: %s\n' "$1" "$2"; }

configure_build_test() {  # folder, compiler, run tests (yes/no), cmake arguments...
  local folder=$1 compiler=$2 run_tests=$3
  shift 3
  [ -f "$folder/build.ninja" ] || CXX=$compiler cmake -S . -B "$folder" "${common[@]}" "$@"
  cmake --build "$folder" -j "$JOBS"
  if [ "$run_tests" = yes ]; then
    ctest --test-dir "$folder" --output-on-failure -j "$JOBS"
  fi
}

run_asan() {
  step asan "g++, AddressSanitizer + UndefinedBehaviorSanitizer, whole suite"
  configure_build_test build-asan g++ yes -DWAKEMARK_SANITIZE=address,undefined
}
run_tsan() {
  step tsan "clang, ThreadSanitizer, whole suite"
  configure_build_test build-tsan "$CLANG" yes -DWAKEMARK_SANITIZE=thread
}
run_clang() {
  step clang "clang, default configuration"
  configure_build_test build-clang "$CLANG" yes
}
run_release() {
  step release "g++, Release configuration"
  configure_build_test build-release g++ yes -DCMAKE_BUILD_TYPE=Release
}
run_fuzz() {
  step fuzz "clang, libFuzzer + AddressSanitizer, ${FUZZ_SECONDS} s per target"
  configure_build_test build-fuzz "$CLANG" no -DWAKEMARK_FUZZ=ON -DWAKEMARK_TESTS=OFF
  local seeds target
  for seeds in app/fuzz/corpus/*/; do
    target=$(basename "$seeds")
    # New inputs go to the build folder's corpus; the seeds in the repository stay as they are.
    mkdir -p "build-fuzz/corpus/$target" build-fuzz/findings
    echo "-- $target"
    local log="build-fuzz/$target.log"
    if ! "build-fuzz/app/fuzz/$target" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$target-" "build-fuzz/corpus/$target" "$seeds" >"$log" 2>&1; then
      tail -n 60 "$log" >&2
      echo "$target: finding saved under build-fuzz/findings" >&2
      exit 1
    fi
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" | tr '\n' ' '
    echo
  done
}

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(asan tsan clang release fuzz)
start=$SECONDS
for s in "${steps[@]}"; do
  case "$s" in
    asan | tsan | clang | release | fuzz) "run_$s" ;;
    *) echo "check.sh: unknown step: $s" >&2; exit 2 ;;
  esac
done
printf '\n== check passed in %d s\n' $((SECONDS - start))
