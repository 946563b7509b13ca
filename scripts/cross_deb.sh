#!/usr/bin/env bash
# `make deb ARCH=arm64`: the package of the release this machine runs for another architecture,
# cross-built with Debian's multiarch packages in a build root of that release (installing the
# other architecture's -dev packages here could remove this machine's own), then checked there:
# lintian, the unpacked binary, and the whole suite through qemu-user. The package and the
# suite's log are left in build-release-ARCH/.
#   scripts/cross_deb.sh ARCH [RELEASE [DIR]]   (as root; the system test names another release)
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:?usage: scripts/cross_deb.sh ARCH [RELEASE [DIR]]}
release=${2:-$(. /etc/os-release && echo "${VERSION_CODENAME:?}")}
out=${3:-build-release-$arch}
cache_dir=${WAKEMARK_SYSTEM_CACHE:-/var/cache/wakemark-system-test}

fail() {
  echo "cross build ($release $arch): $1" >&2
  exit 1
}
skip() { fail "$@"; }
[ "$(id -u)" -eq 0 ] || fail "it needs root, for a $release build root"
work=$(mktemp -d /var/tmp/wakemark-cross.XXXXXX)
[ -n "${WAKEMARK_SYSTEM_KEEP:-}" ] && echo "cross build: keeping $work" || trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/roots.sh
. scripts/roots.sh
enable_emulation "$arch"

root="$work/build-root"
unpack_build_root "$root" "$release" "$arch"
copy_checkout "$root"
echo "cross build: dpkg-buildpackage -a $arch in the $release root"
build_nspawn "$release" "$arch" -D "$root" --chdir=/src /bin/sh -c "dpkg-buildpackage -a $arch -b -us -uc && mkdir -p build-release &&
  mv ../wakemark*_${arch}.deb ../wakemark*_${arch}.buildinfo ../wakemark*_${arch}.changes build-release/" \
  >"$work/package-build.log" 2>&1 || { tail -n 30 "$work/package-build.log" >&2; fail "dpkg-buildpackage failed"; }
mkdir -p "$out"
echo "cross build: lintian and the unpacked binary"
nspawn -D "$root" --chdir=/src bash scripts/check_deb.sh build-release build-release >"$work/check.log" 2>&1 ||
  { tail -n 40 "$work/check.log" >&2; fail "the package's checks failed"; }
grep -E '^ *Architecture:' "$work/check.log" | head -n 1
grep -E '^lintian \(' "$work/check.log"
cp "$root"/src/build-release/wakemark*_"$arch".* "$root/src/build-release/lintian.txt" "$out/"
echo "cross build: the suite through qemu-user"
nspawn -D "$root" --chdir=/src ctest --test-dir build-release --output-on-failure -j "$(nproc)" \
  >"$out/suite.log" 2>&1 || { tail -n 60 "$out/suite.log" >&2; fail "the suite failed on $arch"; }
echo "cross build: the suite on $release $arch: $(grep -E 'tests passed|tests failed' "$out/suite.log" | tail -n 1)"
echo "cross build: $(ls "$out"/wakemark_*_"$arch".deb)"
