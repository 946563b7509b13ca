# Debian roots for the package's builds and system tests, made by debootstrap from the mirror of
# this machine's apt sources and cached as archives between runs. Sourced by the scripts that
# use them, after scripts/lib.sh (cache_dir, fail, skip) and make_work (work).
#   unpack_root FOLDER RELEASE ARCH          a minimal root with systemd (booting) and python3
#                                            (the loopback collector); trixie adds wtmpdb
#   unpack_build_root FOLDER RELEASE ARCH    that release's amd64 root with build-essential,
#                                            ccache and debian/control's Build-Depends for ARCH
#                                            (cross compilers and ARCH's libraries where it is
#                                            not the machine's own)
#   unpack_kernel RELEASE ARCH FILE          the release's kernel for ARCH (emulated boots)
#   unpack_minimal_root FOLDER RELEASE       what a minimal install of the release has, nothing
#                                            more (amd64): where the README's commands are run
#   readme_commands                          the quick start's command lines, as written
#   ensure_root, ensure_build_root, ensure_kernel RELEASE ARCH, ensure_minimal_root RELEASE
#   ensure_collector_root                    unstable with Go and the OpenTelemetry Collector's
#                                            packaged source (amd64), keyed on the versions of
#                                            those packages and all they depend on
#                                            only make the cached archive (sets `archive`)
#   build_nspawn RELEASE ARCH ARGS...        nspawn, with that build root's compiler cache
#   copy_checkout FOLDER                     this checkout's committed files into FOLDER/src
#   nspawn ARGS...                           a command in a root, not registered with machined
#
# A cached root is used only while what it was made from is unchanged, and never when it is
# older than a week: its file name holds a key made of the release's package index for its
# architectures on the mirror (the hashes that the release's InRelease file gives for
# main/binary-ARCH and binary-all), of the recipe (this whole file and scripts/lib.sh, without
# their comments: whatever a root's making calls, a change to it makes the root afresh) and,
# for a build root, of debian/control. A root whose key changed is made afresh and the old
# archive removed. Roots are made under a lock, so that a run making them in the background and
# one that needs them now never make the same root twice.

nspawn() { systemd-nspawn -q --register=no --keep-unit --console=pipe "$@"; }

mirror_url() {
  local mirror
  mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  mirror=${mirror:-$(awk '$1 == "deb" && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)}
  echo "${mirror:-http://deb.debian.org/debian}"
}

# The Release files of testing and unstable on a mirror may be past their Valid-Until; only
# their roots accept that.
root_apt_settings() {  # folder, release
  if [ "$2" = forky ] || [ "$2" = unstable ]; then
    echo 'Acquire::Check-Valid-Until "false";' >"$1/etc/apt/apt.conf.d/99wakemark-$2"
  fi
}

ROOT_MAX_AGE_MINUTES=$((7 * 24 * 60))

# The release's package index for these architectures, as the mirror's InRelease file names it
# (sets `index_key`).
release_index_key() {  # release, arch...
  local release=$1 index pattern
  shift
  index=$(wget -q -O - "$(mirror_url)/dists/$release/InRelease") || index=
  pattern="main/binary-($(IFS='|'; echo "$*")|all)/Packages.xz$"
  index_key=$(printf '%s\n' "$index" | grep -E "^ [0-9a-f]{64} +[0-9]+ $pattern" | sort -u | sha256sum | cut -c1-12) ||
    skip "the $release index could not be read from $(mirror_url)"
}

# The recipe of every root: this file and the library it relies on, without comment lines.
recipe_key() {
  grep -hv '^ *#' scripts/roots.sh scripts/lib.sh | sha256sum | cut -c1-12
}

# A cached archive that is present, keyed as now and younger than a week.
fresh_cache() {  # archive
  [ -s "$1" ] && [ -z "$(find "$1" -mmin +"$ROOT_MAX_AGE_MINUTES")" ]
}

# Makes an archive with MAKER under a lock unless a fresh one exists, and removes the archives of
# the same root made from something else.
ensure_cached() {  # archive, name prefix, maker, maker's arguments...
  local archive=$1 prefix=$2
  shift 2
  mkdir -p "$cache_dir"
  (
    flock 9
    fresh_cache "$archive" && exit 0
    rm -f "$archive"
    "$1" "$archive.partial" "${@:2}" && mv "$archive.partial" "$archive"
    find "$cache_dir" -maxdepth 1 -name "$prefix-*" ! -name "$(basename "$archive")" ! -name '*.lock' -delete
  ) 9>"$cache_dir/$prefix.lock"
  [ -s "$archive" ] || skip "$(basename "$archive") could not be made"
}

# The one way a root's archive is made: debootstrap's minbase of RELEASE for ARCH from the
# mirror, with the packages INCLUDE names (none when empty), finished by FINISH (a function given
# the folder and the release, or "" for none), without the packages it was made from (an
# archive half the size unpacks faster).
debootstrap_archive() {  # archive, release, arch, include, finish
  local archive=$1 release=$2 arch=$3 include=$4 finish=$5 fresh log script=
  fresh="$work/fresh-$(basename "$archive")"
  log="$work/debootstrap-$(basename "$archive").log"
  # debootstrap knows the testing release by the name of unstable's script.
  [ -e "/usr/share/debootstrap/scripts/$release" ] || script=/usr/share/debootstrap/scripts/sid
  rm -rf "$fresh"
  mkdir -p "$fresh"
  # Another architecture's second stage runs through qemu-user (binfmt_misc).
  # shellcheck disable=SC2086
  debootstrap --arch="$arch" --variant=minbase ${include:+--include="$include"} \
    "$release" "$fresh" "$(mirror_url)" $script >"$log" 2>&1 || {
    tail -n 20 "$log" >&2
    skip "debootstrap of $release $arch failed"
  }
  root_apt_settings "$fresh" "$release"
  [ -z "$finish" ] || "$finish" "$fresh" "$release"
  rm -f "$fresh"/var/cache/apt/archives/*.deb
  tar -C "$fresh" -cf "$archive" .
  rm -rf "$fresh"
}

debootstrap_root() {  # archive, release, arch
  local include=systemd,systemd-sysv,dbus,util-linux,procps,python3-minimal
  # Boots there are kept by wtmpdb only; sqlite3 lets the guest list the database's rows.
  [ "$2" = trixie ] && include+=,wtmpdb,libpam-wtmpdb,sqlite3
  echo "roots: making a $2 $3 root from $(mirror_url)"
  debootstrap_archive "$1" "$2" "$3" "$include" ""
}

ensure_root() {  # release, arch
  release_index_key "$1" "$2"
  archive="$cache_dir/$1-$2-root-$index_key-$(recipe_key).tar"
  ensure_cached "$archive" "$1-$2-root" debootstrap_root "$1" "$2"
}

unpack_root() {  # folder, release, arch
  local folder=$1 release=$2 arch=$3 archive
  ensure_root "$release" "$arch"
  mkdir "$folder"
  tar -C "$folder" -xf "$archive"
  root_apt_settings "$folder" "$release"
}

minimal_root() {  # archive, release
  echo "roots: making a minimal $2 root from $(mirror_url)"
  debootstrap_archive "$1" "$2" amd64 "" ""
}

ensure_minimal_root() {  # release
  release_index_key "$1" amd64
  archive="$cache_dir/$1-minimal-$index_key-$(recipe_key).tar"
  ensure_cached "$archive" "$1-minimal" minimal_root "$1"
}

unpack_minimal_root() {  # folder, release
  local archive
  ensure_minimal_root "$2"
  mkdir "$1"
  tar -C "$1" -xf "$archive"
}

# The collector's core as Go source in GOPATH form (/usr/share/gocode), and the Go toolchain.
COLLECTOR_PACKAGES="golang-go golang-opentelemetry-collector-dev"

install_collector_packages() {  # folder
  nspawn -D "$1" /bin/sh -c "apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $COLLECTOR_PACKAGES &&
    apt-get clean" >"$work/collector-packages.log" 2>&1 || {
    tail -n 20 "$work/collector-packages.log" >&2
    skip "unstable could not install $COLLECTOR_PACKAGES"
  }
  rm -rf "$1"/usr/share/doc "$1"/usr/share/man
}

collector_root() {  # archive
  echo "roots: making an unstable root with $COLLECTOR_PACKAGES from $(mirror_url)"
  debootstrap_archive "$1" unstable amd64 "" install_collector_packages
}

# The packages the collector's root is made from, "name version" each, as unstable's index on
# the mirror names them (sets `collector_packages`). Only packages that unstable does not give
# are skipped (the build is then not possible anywhere); a tool or index that is missing fails.
collector_package_versions() {
  local status=0 index="$work/unstable-Packages.xz"
  command -v python3 >/dev/null || fail "python3 is missing (scripts/setup.sh system installs it)"
  echo "roots: reading unstable's package index from $(mirror_url)"
  wget -q -O "$index" "$(mirror_url)/dists/unstable/main/binary-amd64/Packages.xz" ||
    fail "unstable's package index could not be read from $(mirror_url)"
  collector_packages=$(xz -dc "$index" | python3 scripts/package_closure.py $COLLECTOR_PACKAGES 2>"$work/closure.err") ||
    status=$?
  if [ "$status" -ne 0 ]; then
    grep -q '^not in the index: ' "$work/closure.err" &&
      skip "unstable's index on $(mirror_url) does not give $(sed 's/^not in the index: //' "$work/closure.err")"
    fail "the versions of $COLLECTOR_PACKAGES could not be read from unstable's index: $(cat "$work/closure.err")"
  fi
}

ensure_collector_root() {
  collector_package_versions
  archive="$cache_dir/unstable-collector-root-$(echo "$collector_packages" | sha256sum | cut -c1-12)-$(recipe_key).tar"
  ensure_cached "$archive" unstable-collector-root collector_root
}

# The command lines of the README's quick start, as written (sets nothing; prints them).
readme_commands() {
  awk '/^## /{quick = /^## Quick start/} quick && /^```sh$/{block = 1; next} block && /^```$/{block = 0}
       quick && block' README.md
}

# The packages that apt downloads in a root, kept beside the roots between runs.
apt_cache_nspawn() {  # release, nspawn arguments...
  local root_release=$1 archives="$cache_dir/apt/$1-amd64"
  shift
  mkdir -p "$archives/partial"
  build_nspawn "$root_release" amd64 --bind="$archives:/var/cache/apt/archives" "$@"
}

install_build_dependencies() {  # archive, release, arch
  local archive=$1 release=$2 arch=$3 folder="$work/fresh-build-$2-$3"
  rm -rf "$folder"
  unpack_root "$folder" "$release" amd64
  mkdir -p "$folder/src/debian"
  cp debian/control "$folder/src/debian/"
  local cross=
  # protoc and the tools come from the machine that builds; the arch's libraries sit beside
  # its own (multiarch), and qemu-user runs the arch's tests.
  if [ "$arch" != amd64 ]; then
    cross="dpkg --add-architecture $arch && apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends crossbuild-essential-$arch qemu-user-static &&"
  fi
  echo "roots: installing build-essential, ccache, lintian and the Build-Depends of debian/control for $arch in the $release root"
  nspawn -D "$folder" /bin/sh -c "apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends build-essential ccache lintian file mandoc && $cross
    DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends -a $arch /src && apt-get clean" \
    >"$work/build-deps-$release-$arch.log" 2>&1 || {
    tail -n 20 "$work/build-deps-$release-$arch.log" >&2
    fail "the build dependencies for $arch could not be installed in the $release root"
  }
  rm -rf "$folder/src"
  tar -C "$folder" -cf "$archive" .
  rm -rf "$folder"
}

ensure_build_root() {  # release, arch
  local architectures=amd64 control_key
  [ "$2" = amd64 ] || architectures="amd64 $2"
  control_key=$(sha256sum debian/control | cut -c1-12)
  # shellcheck disable=SC2086
  release_index_key "$1" $architectures
  archive="$cache_dir/$1-build-$2-$index_key-$control_key-$(recipe_key).tar"
  ensure_cached "$archive" "$1-build-$2" install_build_dependencies "$1" "$2"
}

unpack_build_root() {  # folder, release, arch
  local archive
  ensure_build_root "$2" "$3"
  mkdir "$1"
  tar -C "$1" -xf "$archive"
}

# Builds in a build root go through ccache, with a cache per release and architecture kept beside
# the roots; ccache keys every object on its compiler, flags and preprocessed source.
build_nspawn() {  # release, arch, nspawn arguments...
  local ccache="$cache_dir/ccache/$1-$2"
  shift 2
  mkdir -p "$ccache"
  nspawn --bind="$ccache:/var/cache/ccache" --setenv=CCACHE_DIR=/var/cache/ccache \
    --setenv=CCACHE_MAXSIZE=2G "$@"
}

# The release's kernel for ARCH, unpacked from its package (not installed: no initramfs is made
# under emulation), cached beside the roots and keyed as they are. It has virtiofs, PCI virtio
# and the serial console built in, so it boots a root shared from this machine with no module.
# apt fetches it in the build root for ARCH, which knows ARCH's packages and runs natively.
fetch_kernel() {  # archive, release, arch
  local file=$1 release=$2 arch=$3 folder="$work/kernel-root-$2-$3"
  echo "roots: fetching the $release $arch kernel"
  rm -rf "$folder"
  unpack_build_root "$folder" "$release" "$arch"
  nspawn -D "$folder" --chdir=/var/tmp /bin/sh -c 'apt-get update -qq && apt-get download -qq \
    "$(apt-cache depends linux-image-'"$arch:$arch"' | sed -n "s/.*Depends: \(linux-image-[0-9][^ ]*\).*/\1/p" | head -n 1)"' \
    >"$work/kernel-$release-$arch.log" 2>&1 || { tail -n 20 "$work/kernel-$release-$arch.log" >&2; skip "the $release $arch kernel could not be fetched"; }
  mkdir -p "$work/kernel"
  dpkg-deb -x "$(ls "$folder"/var/tmp/linux-image-*.deb | head -n 1)" "$work/kernel"
  cp "$(ls "$work"/kernel/boot/vmlinuz-* | head -n 1)" "$file"
  rm -rf "$work/kernel" "$folder"
}

ensure_kernel() {  # release, arch
  release_index_key "$1" amd64 "$2"
  archive="$cache_dir/$1-$2-vmlinuz-$index_key-$(recipe_key).bin"
  ensure_cached "$archive" "$1-$2-vmlinuz" fetch_kernel "$1" "$2"
}

unpack_kernel() {  # release, arch, kernel file
  local archive
  ensure_kernel "$1" "$2"
  cp "$archive" "$3"
}

copy_checkout() {  # folder
  mkdir -p "$1/src"
  git ls-files -z | tar --null -T - -cf - | tar -C "$1/src" -xf -
}

# Another architecture's programs run through qemu-user, registered with binfmt_misc with the
# F flag, so that they run inside roots as well.
enable_emulation() {  # arch
  local arch=$1 cpu
  [ "$arch" = amd64 ] && return
  cpu=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
  [ -e /proc/sys/fs/binfmt_misc/register ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc ||
    skip "binfmt_misc cannot be mounted"
  [ -e "/proc/sys/fs/binfmt_misc/qemu-$cpu" ] || update-binfmts --enable "qemu-$cpu" >/dev/null 2>&1 ||
    skip "qemu-user cannot be registered for $arch (scripts/setup.sh system installs qemu-user-static)"
  grep -q '^flags: .*F' "/proc/sys/fs/binfmt_misc/qemu-$cpu" || skip "qemu-$cpu is registered without the F flag"
}
