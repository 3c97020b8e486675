#!/usr/bin/env bash
# ZFS's kernel modules, built by zfs-dkms (contrib) for the kernel of a
# system's tree, once: in a root of their own (mmdebstrap, with the
# kernel's headers and the same zfs version as the tree's zfsutils-linux),
# never in the guest, whose one emulated processor would take many minutes.
# Kept in CACHE/zfs/RELEASE-ARCH until this file, the kernel or zfs's
# version changes; made under a lock that readers share
# (CACHE/zfs/RELEASE-ARCH.lock).
#   zfs_module.sh CACHE RELEASE ARCH     makes CACHE/zfs/RELEASE-ARCH/modules/*.ko*
set -eu
cache=$(realpath -m "$1")
release=$2
arch=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
tree=$cache/$release-$arch/tree
dir=$cache/zfs/$release-$arch
mkdir -p "$cache/zfs"
exec 9>>"$dir.lock"
flock 9
kernel=$(flock -s "$cache/$release-$arch.lock" ls "$tree/boot" | sed -n 's/^vmlinuz-//p' | head -n 1)
version=$(dpkg-query --admindir="$tree/var/lib/dpkg" -W -f '${Version}' zfsutils-linux 2>/dev/null) || version=
[ -n "$kernel" ] && [ -n "$version" ] ||
  { echo "zfs: the tree of $release $arch has no kernel or no zfsutils-linux (tree.sh makes it)" >&2; exit 1; }
key=$({ cat "$0"; echo "$release $arch $kernel $version"; } | sha256sum | cut -c 1-16)
if [ "$(cat "$dir/key" 2>/dev/null)" = "$key" ] && ls "$dir"/modules/zfs.ko* >/dev/null 2>&1; then
  exit 0
fi
rm -rf "$dir" "$dir.root" && mkdir -p "$dir/modules"
trap 'rm -rf "$dir.root"' EXIT
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
mirror=$(bash "$source_dir/scripts/debian-fetch" mirror)
# dkms builds for the kernels whose headers it finds (the host's, whose
# uname the chroot gives, has none); asked again for ours, should its
# postinst have passed it over.
upstream=${version%-*}
if ! mmdebstrap --mode=root --variant=apt --arch="$arch" \
  --aptopt='APT::Install-Recommends "false"' \
  --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
  --include="linux-headers-$kernel,zfs-dkms=$version" \
  --customize-hook="chroot \"\$1\" sh -c 'ls /lib/modules/$kernel/updates/dkms/zfs.ko* >/dev/null 2>&1 || dkms install -m zfs -v $upstream -k $kernel'" \
  --customize-hook="sync-out /lib/modules/$kernel/updates/dkms $dir/modules" \
  "$release" "$dir.root" "deb [signed-by=$keyring] $mirror $release main contrib" >"$dir.log" 2>&1; then
  tail -n 30 "$dir.log" >&2
  echo "zfs: zfs-dkms $version could not be built for $kernel" >&2
  exit 1
fi
ls "$dir"/modules/zfs.ko* "$dir"/modules/spl.ko* >/dev/null ||
  { echo "zfs: zfs-dkms $version made no zfs or spl module for $kernel" >&2; exit 1; }
echo "$kernel" >"$dir/kernel"
echo "$key" >"$dir/key"
