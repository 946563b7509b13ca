#!/usr/bin/env bash
# The quality gate behind `make check`: the formatting of app/, the whole suite under
# sanitizers, the other compiler (also with every new thread held at its start) and the release
# configuration, then every fuzz target for a fixed time. Each configuration has its own build
# folder; the first failure stops the run.
#   scripts/check.sh [format|layers|asan|tsan|clang|slow-start|release|fuzz]...   (default: all, in this order)
#   scripts/check.sh configure-release                    (only configures the package's build)
#   scripts/check.sh package-suite                        (the package's suite: debian/rules)
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_PARALLEL=${FUZZ_PARALLEL:-2}
JOBS=${JOBS:-$(nproc)}
CLANG=${CLANG:-clang++}
common=(-G Ninja -DWAKEMARK_WERROR=ON)
# The options of the Release build, which the Debian package is made from (make deb): the default
# history is decided on the host, and debhelper places the units where the release wants them.
# Its start-up line names the package's version: the Debian revision is its build tag.
debian_revision=$(sed -n '1s/^[^(]*([^)]*-\([^)-]*\)).*/\1/p' debian/changelog)
# Line tables (-g1), which the package's binary loses to its debug-symbols package, where
# addr2line finds a fatal report's frames (the code is the same with them or without).
RELEASE_PACKAGE_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g1" -DCMAKE_INSTALL_PREFIX=/usr
  -DWAKEMARK_SYSTEMD_UNIT_DIR= -DWAKEMARK_DEFAULTS_DIR=/etc/default -DWAKEMARK_HOST_HISTORY=ON
  -DWAKEMARK_BUILD_TAG="${debian_revision:-1}")
# A package for another architecture (dpkg-buildpackage -a, in a build root with that
# architecture's libraries): its cross compiler, with protoc of the machine that builds, and its
# tests run through qemu-user.
release_compiler=g++
if [ -n "${DEB_HOST_GNU_TYPE:-}" ] && [ "$DEB_HOST_GNU_TYPE" != "${DEB_BUILD_GNU_TYPE:-}" ]; then
  release_compiler=$DEB_HOST_GNU_TYPE-g++
  RELEASE_PACKAGE_OPTIONS+=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$DEB_HOST_GNU_CPU"
    -DCMAKE_LIBRARY_ARCHITECTURE="$DEB_HOST_MULTIARCH" -DPKG_CONFIG_EXECUTABLE="/usr/bin/$DEB_HOST_GNU_TYPE-pkg-config"
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DProtobuf_PROTOC_EXECUTABLE=/usr/bin/protoc
    -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/qemu-$DEB_HOST_GNU_CPU-static")
fi

# Every report is fatal and names the place; suppressions cover third-party code only.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"

script_name="check"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
# shellcheck source=scripts/stages.sh
. scripts/stages.sh
says() { printf '== %s: %s\n' "$1" "$2"; }  # what a stage checks

# Each runs as a stage, whose caller tests its status: `set -e` does not stop a function
# there, so every command that may fail returns its failure itself (a failed build must never
# leave an older build's tests to pass in its place).
configure_build_test() {  # folder, compiler, run tests (yes/no), cmake arguments...
  local folder=$1 compiler=$2 run_tests=$3
  shift 3
  # Configured every time, so that a changed option takes effect (CXX counts at the first only).
  CXX=$compiler cmake -S . -B "$folder" "${common[@]}" "$@" || return
  cmake --build "$folder" -j "$JOBS" || return
  if [ "$run_tests" = yes ]; then
    ctest --test-dir "$folder" --output-on-failure -j "$JOBS" || return
  fi
}

# Formatting is judged by the clang-format major version the tree was formatted with: another
# one wraps some lines otherwise, and its verdict would be about the tool, not the code.
FORMAT_MAJOR=14
run_format() {
  says format "clang-format $FORMAT_MAJOR over app/"
  local version
  version=$(clang-format --version 2>/dev/null | sed -n 's/.*version \([0-9]*\)\..*/\1/p' || true)
  if [ "$version" != "$FORMAT_MAJOR" ]; then
    echo "format: not checked: this machine's clang-format is ${version:-missing}, the tree is formatted with $FORMAT_MAJOR"
    return 0
  fi
  git ls-files -z 'app/*.cpp' 'app/*.hpp' | xargs -0 clang-format --dry-run --Werror ||
    { echo "format: reformat with: git ls-files -z 'app/*.cpp' 'app/*.hpp' | xargs -0 clang-format -i" >&2; return 1; }
}

# The folders of app/src include downward only (scripts/check_layers.sh names the layers).
run_layers() {
  says layers "every include of app/src to its own folder or a lower layer"
  bash scripts/check_layers.sh
}

run_asan() {
  says asan "g++, AddressSanitizer + UndefinedBehaviorSanitizer at -O1, whole suite"
  configure_build_test build-asan g++ yes -DWAKEMARK_SANITIZE=address,undefined \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
}
run_tsan() {
  says tsan "clang, ThreadSanitizer, whole suite"
  configure_build_test build-tsan "$CLANG" yes -DWAKEMARK_SANITIZE=thread
}
run_clang() {
  says clang "clang, default configuration, the benchmarks too"
  configure_build_test build-clang "$CLANG" yes || return
  cmake --build build-clang -j "$JOBS" --target benches
}
# The clang build's suite again, each new thread of the tests and of the program held 100 ms
# before it runs, as on a machine whose CPUs are busy: a thread stopped before its loop began,
# or waited on without a bound, hangs here, and the test's time limit names it.
run_slow_start() {
  says slow-start "the clang build's suite, every new thread held 100 ms at its start"
  configure_build_test build-clang "$CLANG" no || return
  LD_PRELOAD="$PWD/build-clang/app/tests/slow_start/libwakemark_slow_thread_start.so" \
    ctest --test-dir build-clang --output-on-failure -j "$JOBS"
}
# Configured as the package wants it, so that `make deb` packages this build.
run_release() {
  says release "g++, Release configuration"
  configure_build_test build-release g++ yes "${RELEASE_PACKAGE_OPTIONS[@]}" || return
  stamp_suite
}

# The package's suite: the Release build's tests, run when the package is made unless they
# passed against this very build already (make check's release stage stamps the binaries they
# ran), so that no package leaves without its suite having run against what it holds.
SUITE_STAMP=build-release/suite-passed
suite_binaries() { ls build-release/app/wakemark build-release/app/tests/wakemark_*_tests; }
stamp_suite() {
  # shellcheck disable=SC2046
  sha256sum $(suite_binaries) >"$SUITE_STAMP"
}
run_package_suite() {
  if [ -s "$SUITE_STAMP" ] && [ "$(wc -l <"$SUITE_STAMP")" -eq "$(suite_binaries | wc -l)" ] &&
    sha256sum --quiet -c "$SUITE_STAMP" >/dev/null 2>&1; then
    echo "package suite: it passed against this very build (make check's release stage)" | tee build-release/suite.log
    return 0
  fi
  says package-suite "the Release build's whole suite"
  ctest --test-dir build-release --output-on-failure -j "$JOBS" 2>&1 | tee build-release/suite.log || return
  stamp_suite
}
run_fuzz() {
  says fuzz "clang, libFuzzer + AddressSanitizer, ${FUZZ_SECONDS} s per target"
  configure_build_test build-fuzz "$CLANG" no -DWAKEMARK_FUZZ=ON -DWAKEMARK_TESTS=OFF || return
  # Two targets at a time: each is one process on one core.
  local targets=() target
  for seeds in app/fuzz/corpus/*/; do
    targets+=("$(basename "$seeds")")
  done
  mkdir -p build-fuzz/findings
  local i failed=0
  for ((i = 0; i < ${#targets[@]}; i += FUZZ_PARALLEL)); do
    local running=()
    for target in "${targets[@]:i:FUZZ_PARALLEL}"; do
      # New inputs go to the build folder's corpus; the seeds in the repository stay as they are.
      mkdir -p "build-fuzz/corpus/$target"
      "build-fuzz/app/fuzz/$target" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/findings/$target-" "build-fuzz/corpus/$target" "app/fuzz/corpus/$target" \
        >"build-fuzz/$target.log" 2>&1 &
      running+=("$!:$target")
    done
    local entry
    for entry in "${running[@]}"; do
      target=${entry#*:}
      if wait "${entry%%:*}"; then
        echo "-- $target: $(grep -E '^stat::(number_of_executed_units|new_units_added)' "build-fuzz/$target.log" | tr '\n' ' ')"
      else
        tail -n 60 "build-fuzz/$target.log" >&2
        echo "$target: finding saved under build-fuzz/findings" >&2
        failed=1
      fi
    done
  done
  [ "$failed" -eq 0 ]
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(format layers asan tsan clang slow-start release fuzz)
start=$SECONDS
for s in "${stages[@]}"; do
  case "$s" in
    format | layers | asan | tsan | clang | release | fuzz) stage "make check: $s" "run_$s" ;;
    slow-start) stage "make check: $s" run_slow_start ;;
    configure-release) CXX=$release_compiler cmake -S . -B build-release "${common[@]}" "${RELEASE_PACKAGE_OPTIONS[@]}" ;;
    package-suite) run_package_suite ;;
    *) fail "unknown stage: $s" ;;
  esac
done
printf '\n== check passed in %d s\n' $((SECONDS - start))
