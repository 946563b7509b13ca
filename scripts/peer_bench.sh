#!/usr/bin/env bash
# wakemark's span end() against the OpenTelemetry C++ SDK's, side by side: span_end_bench's
# batch row and the same workload through the SDK (app/bench/peer), both built in a trixie build
# root with Debian's opentelemetry-cpp-dev, run in alternating rounds on the same CPUs. Prints
# each round, then per CPU set the median of the rounds and wakemark's ratio to the SDK.
#   scripts/peer_bench.sh        (as root; make bench-peer)
#   PEER_CPUS="0 0-1 0-3" PEER_ROUNDS=7 scripts/peer_bench.sh
# Not part of CI: it measures, it does not judge.
set -euo pipefail
cd "$(dirname "$0")/.."
cache_dir=${WAKEMARK_SYSTEM_CACHE:-/var/cache/wakemark-system-test}
cpu_sets=${PEER_CPUS:-"0 0-1 0-3"}
rounds=${PEER_ROUNDS:-7}
fail() {
  echo "peer bench: $1" >&2
  exit 1
}
skip() { fail "$@"; }
[ "$(id -u)" -eq 0 ] || fail "it needs root, for a trixie build root"
work=$(mktemp -d /var/tmp/wakemark-peer.XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/roots.sh
. scripts/roots.sh

root="$work/root"
unpack_build_root "$root" trixie amd64
copy_checkout "$root"
echo "peer bench: building span_end_bench and the SDK's peer in a trixie root"
apt_cache_nspawn trixie -D "$root" --chdir=/src /bin/sh -c '
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends opentelemetry-cpp-dev libabsl-dev libgrpc++-dev protobuf-compiler-grpc &&
  cmake -S . -B build-peer -G Ninja -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" &&
  cmake --build build-peer --target span_end_bench &&
  cmake -S app/bench/peer -B build-peer/sdk -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache &&
  cmake --build build-peer/sdk && dpkg-query -W -f="opentelemetry-cpp \${Version}\n" opentelemetry-cpp-dev' \
  >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log" >&2; fail "the build failed"; }
tail -n 1 "$work/build.log"

# "mean P99.99" of a run's output.
figures() { sed -n 's/^end(): mean \([0-9.]*\) us, p99.99 \([0-9.]*\) us.*/\1 \2/p'; }
for cpus in $cpu_sets; do
  : >"$work/ours" && : >"$work/sdk"
  for round in $(seq "$rounds"); do
    ours=$(nspawn -D "$root" --chdir=/src taskset -c "$cpus" build-peer/app/bench/span_end_bench batch | tee "$work/ours.out" | figures)
    sdk=$(nspawn -D "$root" --chdir=/src taskset -c "$cpus" build-peer/sdk/sdk_span_end_bench | tee "$work/sdk.out" | figures)
    echo "CPUs $cpus, round $round: wakemark mean/p99.99 $ours us ($(grep -o 'received by the sink: [0-9]* of [0-9]*' "$work/ours.out")), SDK $sdk us ($(grep -o 'received by the sink: [0-9]* of [0-9]*' "$work/sdk.out"))"
    echo "$ours" >>"$work/ours"
    echo "$sdk" >>"$work/sdk"
  done
  median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
  ours_mean=$(cut -d' ' -f1 "$work/ours" | median) sdk_mean=$(cut -d' ' -f1 "$work/sdk" | median)
  ours_tail=$(cut -d' ' -f2 "$work/ours" | median) sdk_tail=$(cut -d' ' -f2 "$work/sdk" | median)
  awk -v c="$cpus" -v om="$ours_mean" -v sm="$sdk_mean" -v ot="$ours_tail" -v st="$sdk_tail" 'BEGIN {
    printf "CPUs %s, median of the rounds: mean %.3f us against the SDK %.3f us (%.2fx); p99.99 %.1f us against %.1f us (%.2fx)\n",
      c, om, sm, om / sm, ot, st, ot / st }'
done
