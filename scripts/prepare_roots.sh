#!/usr/bin/env bash
# Makes the cached roots, build roots and kernel that the system tests and the other releases'
# suites need, without using them, so that CI can make these (network-bound) while it compiles
# (CPU-bound). What is cached and fresh is left as it is (scripts/roots.sh says how it is keyed).
#   scripts/prepare_roots.sh    (as root)
set -euo pipefail
cd "$(dirname "$0")/.."
script_name=roots
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
require_root "for debootstrap and systemd-nspawn"
make_work wakemark-roots
# shellcheck source=scripts/roots.sh
. scripts/roots.sh
enable_emulation arm64

# In the order the run needs them.
ensure_build_root bookworm arm64
ensure_root bookworm amd64
ensure_root bookworm arm64
ensure_minimal_root trixie
ensure_root trixie amd64
ensure_build_root trixie arm64
ensure_root trixie arm64
ensure_kernel trixie arm64
ensure_minimal_root forky
echo "roots: all made"
