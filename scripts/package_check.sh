#!/usr/bin/env bash
# Checks the package that `make deb` built: lintian must report no error (warnings are
# printed), and the unpacked binary must run (a test of the default build).
#   scripts/package_check.sh DEB_BUILD_DIR TEST_BUILD_DIR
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
# lintian refuses to run as root unless told it may. Every tag is shown, each explained once;
# the overrides (debian/wakemark.lintian-overrides) say why a tag does not apply here.
lintian --allow-root --info "$package" >"$deb_dir/lintian.txt" || true
grep -v '^N:' "$deb_dir/lintian.txt" || true
count_tags() { grep -c "^$1: " "$deb_dir/lintian.txt" || true; }  # grep -c fails on none
lintian_summary="lintian ($(lintian --version)): $(count_tags E) errors, $(count_tags W) warnings (explained in $deb_dir/lintian.txt)"
echo "$lintian_summary"
! grep -q '^E: ' "$deb_dir/lintian.txt" || fail "lintian reported errors"
# With no -u, the package reads the history that the host keeps its boots in.
make_work wakemark-package-check
unpacked="$work/unpacked"
dpkg-deb -x "$package" "$unpacked"
default="/var/lib/wtmpdb/wtmp.db if it exists, else /var/log/wtmp"
"$unpacked/usr/bin/wakemark" --help | grep -qF "[default: $default]" || fail "the package's default history is not: $default"
WAKEMARK_DEB=$(realpath "$package") ctest --test-dir "$test_dir" --output-on-failure -R 'Packaging\.'

# What was made, last, as a newcomer looks for it.
echo
echo "$lintian_summary"
echo "the packages made:"
version=$(dpkg-deb -f "$package" Version)
for made in "$deb_dir"/wakemark_"${version}"_*.deb "$deb_dir"/wakemark-dbgsym_"${version}"_*.*deb; do
  [ -e "$made" ] || continue
  case "$made" in /*) path=$made ;; *) path=./$made ;; esac
  case "$(basename "$made")" in
    wakemark-dbgsym_*) what="its debug symbols, to read a fatal report's frames (wakemark(1), EXIT STATUS)" ;;
    *) what="the program, its man page and systemd units: apt install $path" ;;
  esac
  printf '  %s (%s): %s\n' "$made" "$(du -h "$made" | cut -f1)" "$what"
done
