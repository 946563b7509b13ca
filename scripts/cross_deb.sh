#!/usr/bin/env bash
# `make deb ARCH=arm64`: the package of the release this machine runs for another architecture,
# cross-built with Debian's multiarch packages in a build root of that release (installing the
# other architecture's -dev packages here could remove this machine's own), then checked there:
# the whole suite through qemu-user (while the package is made: debian/rules), lintian and the
# unpacked binary. The package and the suite's log are left in build-release-ARCH/.
#   scripts/cross_deb.sh ARCH [RELEASE [DIR]]   (as root; the system test names another release)
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:?usage: scripts/cross_deb.sh ARCH [RELEASE [DIR]]}
release=${2:-$(. /etc/os-release && echo "${VERSION_CODENAME:?}")}
out=${3:-build-release-$arch}
script_name="cross build ($release $arch)"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
require_root "for a $release build root"
make_work wakemark-cross
# shellcheck source=scripts/roots.sh
. scripts/roots.sh
enable_emulation "$arch"

root="$work/build-root"
unpack_build_root "$root" "$release" "$arch"
copy_checkout "$root"
echo "cross build: dpkg-buildpackage -a $arch in the $release root, with the suite through qemu-user"
build_nspawn "$release" "$arch" -D "$root" --chdir=/src /bin/sh -c "dpkg-buildpackage -a $arch -b -us -uc && mkdir -p build-release &&
  mv ../wakemark*_${arch}.deb ../wakemark*_${arch}.buildinfo ../wakemark*_${arch}.changes build-release/" \
  >"$work/package-build.log" 2>&1 || {
  tail -n 60 "$work/package-build.log" >&2
  mkdir -p "$out" && cp "$root/src/build-release/suite.log" "$out/" 2>/dev/null
  fail "dpkg-buildpackage failed (the suite's log, where it ran: $out/suite.log)"
}
mkdir -p "$out"
echo "cross build: lintian and the unpacked binary"
nspawn -D "$root" --chdir=/src bash scripts/package_check.sh build-release build-release >"$work/check.log" 2>&1 ||
  { tail -n 40 "$work/check.log" >&2; fail "the package's checks failed"; }
grep -E '^ *Architecture:' "$work/check.log" | head -n 1
grep -E '^lintian \(' "$work/check.log"
cp "$root"/src/build-release/wakemark*_"$arch".* "$root/src/build-release/lintian.txt" \
  "$root/src/build-release/suite.log" "$out/"
echo "cross build: the suite on $release $arch: $(grep -E 'tests passed|tests failed' "$out/suite.log" | tail -n 1)"
echo "cross build: $(ls "$out"/wakemark_*_"$arch".deb)"
