# Debian roots for the package's builds and system tests, made by debootstrap from the mirror of
# this machine's apt sources and cached as archives between runs. Sourced by the scripts that
# use them; they set `work` (a scratch folder) and `cache_dir`, and define skip and fail.
#   unpack_root FOLDER RELEASE ARCH          a minimal root with systemd (booting) and python3
#                                            (the loopback collector); trixie adds wtmpdb
#   unpack_build_root FOLDER RELEASE ARCH    that release's amd64 root with build-essential and
#                                            debian/control's Build-Depends for ARCH (cross
#                                            compilers and ARCH's libraries where it is not
#                                            the machine's own), cached per control file
#   copy_checkout FOLDER                     this checkout's committed files into FOLDER/src
#   nspawn ARGS...                           a command in a root, not registered with machined

nspawn() { systemd-nspawn -q --register=no --keep-unit --console=pipe "$@"; }

mirror_url() {
  local mirror
  mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  mirror=${mirror:-$(awk '$1 == "deb" && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)}
  echo "${mirror:-http://deb.debian.org/debian}"
}

# The testing release's Release file on a mirror may be past its Valid-Until; only its roots
# accept that.
root_apt_settings() {  # folder, release
  if [ "$2" = forky ]; then
    echo 'Acquire::Check-Valid-Until "false";' >"$1/etc/apt/apt.conf.d/99wakemark-testing"
  fi
}

unpack_root() {  # folder, release, arch
  local folder=$1 release=$2 arch=$3 extra=
  # Boots there are kept by wtmpdb only; sqlite3 lets the guest list the database's rows.
  [ "$release" = trixie ] && extra=,wtmpdb,libpam-wtmpdb,sqlite3
  local cache="$cache_dir/$release-$arch-root.tar"
  if [ ! -s "$cache" ]; then
    local mirror script=
    mirror=$(mirror_url)
    # debootstrap knows the testing release by the name of unstable's script.
    [ -e "/usr/share/debootstrap/scripts/$release" ] || script=/usr/share/debootstrap/scripts/sid
    echo "roots: making a $release $arch root from $mirror"
    mkdir -p "$work/fresh-$release-$arch" "$cache_dir"
    # Another architecture's second stage runs through qemu-user (binfmt_misc).
    debootstrap --arch="$arch" --variant=minbase \
      --include=systemd,systemd-sysv,dbus,util-linux,procps,python3-minimal$extra \
      "$release" "$work/fresh-$release-$arch" "$mirror" $script >"$work/debootstrap-$release-$arch.log" 2>&1 || {
      tail -n 20 "$work/debootstrap-$release-$arch.log" >&2
      skip "debootstrap of $release $arch failed"
    }
    root_apt_settings "$work/fresh-$release-$arch" "$release"
    tar -C "$work/fresh-$release-$arch" -cf "$cache.partial" . && mv "$cache.partial" "$cache"
    rm -rf "$work/fresh-$release-$arch"
  fi
  mkdir "$folder"
  tar -C "$folder" -xf "$cache"
  root_apt_settings "$folder" "$release"
}

unpack_build_root() {  # folder, release, arch
  local folder=$1 release=$2 arch=$3 control_key
  control_key=$(sha256sum debian/control | cut -c1-16)
  local cache="$cache_dir/$release-build-$arch-$control_key.tar"
  if [ -s "$cache" ]; then
    mkdir "$folder"
    tar -C "$folder" -xf "$cache"
    return
  fi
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
  echo "roots: installing build-essential, lintian and the Build-Depends of debian/control for $arch in the $release root"
  nspawn -D "$folder" /bin/sh -c "apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends build-essential lintian file mandoc && $cross
    DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends -a $arch /src" \
    >"$work/build-deps-$release-$arch.log" 2>&1 || {
    tail -n 20 "$work/build-deps-$release-$arch.log" >&2
    fail "the build dependencies for $arch could not be installed in the $release root"
  }
  rm -rf "$folder/src"
  tar -C "$folder" -cf "$cache.partial" . && mv "$cache.partial" "$cache"
}

# The release's kernel for ARCH, unpacked from its package (not installed: no initramfs is made
# under emulation), cached beside the roots. It has virtiofs, PCI virtio and the serial console
# built in, so it boots a root shared from this machine with no module.
unpack_kernel() {  # root folder, release, arch, kernel file
  local folder=$1 release=$2 arch=$3 cache="$cache_dir/$2-$3-vmlinuz"
  if [ ! -s "$cache" ]; then
    echo "roots: fetching the $release $arch kernel"
    nspawn -D "$folder" --chdir=/var/tmp /bin/sh -c 'apt-get update -qq && apt-get download -qq \
      "$(apt-cache depends linux-image-'"$arch"' | sed -n "s/.*Depends: \(linux-image-[0-9].*\)/\1/p" | head -n 1)"' \
      >"$work/kernel-$release-$arch.log" 2>&1 || { tail -n 20 "$work/kernel-$release-$arch.log" >&2; skip "the $release $arch kernel could not be fetched"; }
    mkdir -p "$work/kernel"
    dpkg-deb -x "$(ls "$folder"/var/tmp/linux-image-*.deb | head -n 1)" "$work/kernel"
    rm -f "$folder"/var/tmp/linux-image-*.deb
    cp "$(ls "$work"/kernel/boot/vmlinuz-* | head -n 1)" "$cache.partial" && mv "$cache.partial" "$cache"
    rm -rf "$work/kernel"
  fi
  cp "$cache" "$4"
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
