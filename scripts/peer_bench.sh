#!/usr/bin/env bash
# wakemark's span end() against the OpenTelemetry C++ SDK's, side by side: span_end_bench's
# batch row and the same workload through the SDK (app/bench/peer), in a trixie build root, run
# in alternating rounds on the same CPUs. The SDK twice: built here from Debian's source package
# of opentelemetry-cpp with the Release flags that wakemark's package is built with (the row
# the figures are judged against), and as Debian's opentelemetry-cpp-dev ships it, built with the
# distribution's flags. wakemark's bench is built as its package is: Release. Prints each round,
# then per CPU set the median of the rounds and wakemark's ratio to each SDK.
#   scripts/peer_bench.sh        (as root; make bench-peer)
#   PEER_CPUS="0 0-1 0-3" PEER_ROUNDS=7 scripts/peer_bench.sh
# Not part of CI: it measures, it does not judge.
set -euo pipefail
cd "$(dirname "$0")/.."
cpu_sets=${PEER_CPUS:-"0 0-1 0-3"}
rounds=${PEER_ROUNDS:-7}
script_name="peer bench"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
require_root "for a trixie build root"
make_work wakemark-peer
# shellcheck source=scripts/roots.sh
. scripts/roots.sh
# systemd-nspawn says, leaving a root that was not booted, that it may not remove a folder it
# never made: not this script's business.
quiet_nspawn() { nspawn "$@" 2> >(grep -v '^Attempted to remove disk file system' >&2); }

root="$work/root"
unpack_build_root "$root" trixie amd64
copy_checkout "$root"
# apt-get source reads the release's source index.
sed -n 's/^deb /deb-src /p' "$root/etc/apt/sources.list" >"$root/etc/apt/sources.list.d/sources.list"
echo "peer bench: building span_end_bench, the SDK from Debian's source and the SDK's peer twice in a trixie root"
apt_cache_nspawn trixie -D "$root" --chdir=/src /bin/sh -c '
  set -e
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dpkg-dev \
    opentelemetry-cpp-dev libabsl-dev libgrpc++-dev protobuf-compiler-grpc
  DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends opentelemetry-cpp
  cmake -S . -B build-peer -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
  cmake --build build-peer --target span_end_bench
  mkdir -p /sdk && cd /sdk && apt-get source -qq opentelemetry-cpp 2>&1 | grep -v "^W: Download is performed unsandboxed" || true
  source=$(find /sdk -mindepth 1 -maxdepth 1 -type d -name "opentelemetry-cpp-*")
  [ -n "$source" ] || { echo "apt-get source gave no opentelemetry-cpp"; exit 1; }
  cmake -S "$source" -B /sdk/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_INSTALL_PREFIX=/sdk/release -DWITH_OTLP_HTTP=ON -DWITH_OTLP_GRPC=OFF -DOTELCPP_PROTO_PATH=/usr/include/ \
    -DBUILD_TESTING=OFF -DWITH_EXAMPLES=OFF -DWITH_BENCHMARK=OFF -DWITH_FUNC_TESTS=OFF
  cmake --build /sdk/build && cmake --install /sdk/build >/dev/null
  cd /src
  cmake -S app/bench/peer -B build-peer/sdk-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH=/sdk/release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
  cmake --build build-peer/sdk-release
  cmake -S app/bench/peer -B build-peer/sdk-packaged -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
  cmake --build build-peer/sdk-packaged
  dpkg-query -W -f="opentelemetry-cpp \${Version}, from source and packaged\n" opentelemetry-cpp-dev' \
  >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log" >&2; fail "the build failed"; }
grep '^opentelemetry-cpp ' "$work/build.log"

# "mean p99.99 calls-over-10-us" of a run's output.
figures() { sed -n 's/^end(): mean \([0-9.]*\) us, p99.99 \([0-9.]*\) us, .*; \([0-9]*\) calls over 10 us.*/\1 \2 \3/p' "$1"; }
received() { grep -o 'received by the sink: [0-9]* of [0-9]*' "$1" | sed 's/received by the sink: //'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# The row's median of figure N (1: mean, 2: p99.99, 3: calls over 10 us) over the rounds.
row_median() { cut -d' ' -f"$2" "$work/$1.figures" | median; }

declare -A bench=([ours]=build-peer/app/bench/span_end_bench [release]=build-peer/sdk-release/sdk_span_end_bench
  [packaged]=build-peer/sdk-packaged/sdk_span_end_bench)
declare -A arguments=([ours]=batch [release]= [packaged]=)
rows="ours release packaged"
for cpus in $cpu_sets; do
  for row in $rows; do : >"$work/$row.figures"; done
  for round in $(seq "$rounds"); do
    line="CPUs $cpus, round $round: mean/p99.99/calls over 10 us (received):"
    for row in $rows; do
      # shellcheck disable=SC2086
      quiet_nspawn -D "$root" --chdir=/src taskset -c "$cpus" "${bench[$row]}" ${arguments[$row]} >"$work/$row.out"
      figures "$work/$row.out" >>"$work/$row.figures"
      line+=" $row $(figures "$work/$row.out" | tr ' ' /) us ($(received "$work/$row.out"));"
    done
    echo "$line"
  done
  for sdk in release packaged; do
    awk -v c="$cpus" -v sdk="$sdk" -v om="$(row_median ours 1)" -v sm="$(row_median "$sdk" 1)" \
      -v ot="$(row_median ours 2)" -v st="$(row_median "$sdk" 2)" -v ol="$(row_median ours 3)" -v sl="$(row_median "$sdk" 3)" 'BEGIN {
      printf "CPUs %s, median of the rounds, against the SDK %s: mean %.3f us against %.3f us (%.2fx); p99.99 %.1f us against %.1f us (%.2fx); calls over 10 us %g against %g\n",
        c, (sdk == "release" ? "built with the Release flags" : "as packaged"), om, sm, om / sm, ot, st, ot / st, ol, sl }'
  done
done
