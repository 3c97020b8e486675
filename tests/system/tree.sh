#!/usr/bin/env bash
# The tree of a whole Debian system as its users have it: systemd as init,
# udev, logind and dbus, the release's own kernel and the initrd its
# initramfs-tools make, apt, and an ordinary user (vr, uid 1000, no
# password). mmdebstrap makes it with an apt state of its own inside the
# tree, from the host's Debian mirror, so the host's sources and dpkg are
# neither read nor changed. Kept in CACHE until this file changes.
#   tree.sh CACHE RELEASE ARCH     makes CACHE/RELEASE-ARCH/tree
set -eu
cache=$(realpath -m "$1")
release=$2
arch=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
dir=$cache/$release-$arch
key=$({ cat "$0"; echo "$release $arch"; } | sha256sum | cut -c 1-16)
if [ "$(cat "$dir/key" 2>/dev/null)" = "$key" ] && [ -d "$dir/tree/boot" ]; then
  exit 0
fi
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
mirror=$(bash "$source_dir/scripts/debian-fetch" mirror)
case $arch in
  amd64) flavour=amd64 ;;
  arm64) flavour=arm64 ;;
  *) echo "tree: no system for $arch" >&2; exit 2 ;;
esac
packages=systemd-sysv,udev,libpam-systemd,dbus,login,passwd,util-linux,mount,e2fsprogs,kmod
packages=$packages,initramfs-tools,zstd,linux-image-$flavour
# Debian 11's and 12's kernels have no ntfs3: NTFS there is ntfs-3g's, in FUSE.
case $release in bullseye | bookworm) packages=$packages,ntfs-3g ;; esac
rm -rf "$dir" && mkdir -p "$dir"
# No manuals, documentation or translations in the base: nothing reads them,
# and man-db's trigger over them is slow. The rule goes with the tree's
# making, so what users install later (our package) is installed whole.
if ! mmdebstrap --mode=root --variant=minbase --arch="$arch" \
  --aptopt='APT::Install-Recommends "false"' \
  --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
  --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/share/info/*' \
  --include="$packages" \
  --customize-hook='chroot "$1" useradd --create-home --uid 1000 --shell /bin/bash vr' \
  --customize-hook='rm -f "$1"/etc/dpkg/dpkg.cfg.d/99mmdebstrap' \
  "$release" "$dir/tree" "deb [signed-by=$keyring] $mirror $release main" >"$dir/log" 2>&1; then
  tail -n 30 "$dir/log" >&2
  echo "tree: mmdebstrap could not make $release for $arch" >&2
  exit 1
fi
ls "$dir"/tree/boot/vmlinuz-* "$dir"/tree/boot/initrd.img-* >/dev/null ||
  { echo "tree: $release $arch has no kernel or initrd in /boot" >&2; exit 1; }
echo "$key" >"$dir/key"
