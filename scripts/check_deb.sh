#!/usr/bin/env bash
# Checks the package that `make deb` built: lintian must report no error (warnings are
# printed), and the unpacked binary must run (a test of the default build).
#   scripts/check_deb.sh DEB_BUILD_DIR TEST_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
deb_dir=$1
test_dir=$2
script_name="package check"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
package=$(ls -t "$deb_dir"/wakemark_*.deb | head -n 1)
echo "package: $package"
dpkg-deb --info "$package" | sed -n '/Package:/,$p'
# lintian refuses to run as root unless told it may.
lintian --allow-root --info "$package" | tee "$deb_dir/lintian.txt" || true
echo "lintian ($(lintian --version)): $(grep -c '^E: ' "$deb_dir/lintian.txt") errors, $(grep -c '^W: ' "$deb_dir/lintian.txt") warnings"
! grep -q '^E: ' "$deb_dir/lintian.txt" || fail "lintian reported errors"
# With no -u, the package reads the history that the host keeps its boots in.
make_work wakemark-package-check
unpacked="$work/unpacked"
dpkg-deb -x "$package" "$unpacked"
default="/var/lib/wtmpdb/wtmp.db if it exists, else /var/log/wtmp"
"$unpacked/usr/bin/wakemark" --help | grep -qF "[default: $default]" || fail "the package's default history is not: $default"
WAKEMARK_DEB=$(realpath "$package") ctest --test-dir "$test_dir" --output-on-failure -R 'Packaging\.'
