#!/usr/bin/env bash
# Installs the Debian packages that a make target needs; does nothing when all are present.
#   scripts/setup.sh          building, running and testing
#   scripts/setup.sh check    also clang with its sanitizer and fuzzer runtime (make check)
#   scripts/setup.sh package  also the Debian packaging and manual tools (make deb)
#   scripts/setup.sh system   also debootstrap, systemd-nspawn and qemu-user (make system-test,
#                             make deb ARCH=..., make collector), and ip and python3 (make
#                             collector-test, the collector's package versions)
set -euo pipefail
cd "$(dirname "$0")/.."
script_name="setup"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh

packages=(
  make cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev
  libboost-dev libprotobuf-dev protobuf-compiler libsystemd-dev systemd-journal-remote
  libboost-stacktrace-dev libcpp-httplib-dev nlohmann-json3-dev liburiparser-dev libsqlite3-dev
)
for group in "$@"; do
  case "$group" in
    # The release's own clang (14 on bookworm, 19 on trixie), with its runtimes.
    check) packages+=(clang libclang-rt-dev clang-format) ;;
    package) packages+=(build-essential dpkg-dev debhelper file mandoc lintian) ;;
    system) packages+=(debootstrap systemd-container qemu-user-static binfmt-support qemu-system-arm iproute2 xz-utils wget python3) ;;
    *) fail "unknown package group: $group" ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing build dependencies: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Through env, which sudo does not drop as it drops an exported variable.
echo "  reading the package lists (apt-get update)"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
echo "  downloading and installing ${#missing[@]} packages with what they need (apt-get install; a minute or more)"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "  installed"
