#!/usr/bin/env bash
# `make collector`: the OpenTelemetry Collector, built from Debian's packaged source of its core
# (collector/main.go, in Go's GOPATH mode) in a root of unstable, cached like the other roots
# (scripts/roots.sh) and keyed on the versions of the packages it holds. The binary is static, so
# it runs on this machine and in the bookworm and trixie roots alike; it is kept beside the roots,
# keyed on that root and on collector/, and Go's build cache with it, so that a build from an
# unchanged root and source only copies it.
#   scripts/collector.sh [OUT]    (as root; OUT defaults to build/otelcol)
# Where it cannot be made here (not root, no debootstrap, unstable not giving the packages), it
# is skipped (exit 77) and says why; the tests that need the collector are then skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/otelcol}
script_name=collector
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
require_root "for a root of unstable"
command -v debootstrap >/dev/null || skip "debootstrap is missing (scripts/setup.sh system)"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is missing (scripts/setup.sh system)"
make_work wakemark-collector
# shellcheck source=scripts/roots.sh
. scripts/roots.sh

build_collector() {  # root folder, binary
  local root=$1 version
  version=$(chroot "$root" dpkg-query -W -f='${Version}' golang-opentelemetry-collector-dev)
  mkdir -p "$root/src/wakemark-otelcol" "$cache_dir/go-build"
  cp collector/main.go "$root/src/wakemark-otelcol/"
  nspawn -D "$root" --chdir=/src/wakemark-otelcol --bind="$cache_dir/go-build:/var/cache/go-build" \
    --setenv=GO111MODULE=off --setenv=GOPATH=/src/gopath:/usr/share/gocode --setenv=CGO_ENABLED=0 \
    --setenv=GOCACHE=/var/cache/go-build --setenv=GOFLAGS=-trimpath \
    go build -ldflags "-X main.version=$version" -o wakemark-otelcol . >"$work/build.log" 2>&1 || {
    tail -n 30 "$work/build.log" >&2
    fail "collector/main.go did not build against golang-opentelemetry-collector-dev $version"
  }
  cp "$root/src/wakemark-otelcol/wakemark-otelcol" "$2"
}

echo "collector: the unstable root it is built in (made once, which takes a few minutes; then cached)"
ensure_collector_root
source_key=$( (cat collector/main.go; declare -f build_collector) | sha256sum | cut -c1-12)
binary="$cache_dir/otelcol/wakemark-otelcol-$(basename "$archive" .tar | sed 's/^unstable-collector-root-//')-$source_key"
if [ ! -x "$binary" ]; then
  echo "collector: unpacking the unstable root ($(du -h "$archive" | cut -f1); a minute or so)"
  mkdir -p "$work/root" "$cache_dir/otelcol"
  tar -C "$work/root" -xf "$archive"
  echo "collector: building collector/main.go there with go build (a minute or two; cached afterwards)"
  build_collector "$work/root" "$binary.partial"
  mv "$binary.partial" "$binary"
  find "$cache_dir/otelcol" -name 'wakemark-otelcol-*' ! -name "$(basename "$binary")" -delete
fi
mkdir -p "$out"
cp "$binary" "$out/wakemark-otelcol"
"$out/wakemark-otelcol" --version
