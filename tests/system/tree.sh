#!/usr/bin/env bash
# The tree of a whole Debian system as its users have it: systemd as init,
# udev, logind and dbus, the release's own kernel and the initrd its
# initramfs-tools make, apt (and autopkgtest, where the package installs),
# and an ordinary user (vr, uid 1000, no password). mmdebstrap makes it
# with an apt state of its own inside the tree, from the host's Debian
# mirror, so the host's sources and dpkg are neither read nor changed. Kept
# in CACHE until this file or the release (a point release) changes; made
# under a lock that readers of the tree share (CACHE/RELEASE-ARCH.lock).
#   tree.sh CACHE RELEASE ARCH     makes CACHE/RELEASE-ARCH/tree
set -eu
cache=$(realpath -m "$1")
release=$2
arch=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
dir=$cache/$release-$arch
stamp=$(bash "$source_dir/scripts/debian-fetch" stamp "$release")
key=$({ cat "$0"; echo "$release $arch $stamp"; } | sha256sum | cut -c 1-16)
# (The emulation's namespace below is ours, and holds the lock it inherits.)
if [ -z "${tree_binfmt:-}" ]; then
  mkdir -p "$cache"
  exec 9>>"$dir.lock"
  flock 9
fi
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
# Where the package installs, autopkgtest runs its tests: dpkg-dev unpacks
# the source package, attr is a test's Depends. Not on 11, which refuses it.
case $release in bookworm | trixie) packages=$packages,autopkgtest,dpkg-dev,attr ;; esac
# knfsd serves two ext4 volumes of the guest's own over loopback, as NFSv3
# and NFSv4.2 roots of a chroot (guest_nfs.sh).
case $release in bookworm | trixie) packages=$packages,nfs-kernel-server ;; esac
# ZFS's tools, from contrib, where the pool is made (its module is built
# apart, by zfs_module.sh).
components=main
case $release in trixie | bookworm) packages=$packages,zfsutils-linux components="main contrib" ;; esac
# The stacks the guests make with the system's own tools (LVM, LUKS2, md
# RAID1, xfs on LVM), and the initramfs hook of an encrypted root.
case $release in bookworm | trixie) packages=$packages,lvm2,cryptsetup,cryptsetup-initramfs,mdadm,xfsprogs ;; esac
# Another architecture's maintainer scripts run under qemu-user. The kernel
# finds it through a binfmt_misc entry, here one of a user namespace of our
# own (Linux 6.7 and later) that maps every id to itself, so the host's
# binfmt_misc is neither read nor changed and the tree's owners are real.
# The F flag opens qemu now, so the tree needs no copy of it.
if [ "$arch" != "$(dpkg --print-architecture)" ] && ! arch-test -n "$arch" >/dev/null 2>&1; then
  if [ -z "${tree_binfmt:-}" ]; then
    tree_binfmt=1 unshare --user --mount --propagation private bash "$0" "$@" &
    child=$!
    while [ "$(readlink /proc/$child/ns/user)" = "$(readlink /proc/self/ns/user)" ]; do
      kill -0 "$child" 2>/dev/null || break
      sleep 0.02
    done
    echo '0 0 4294967295' >/proc/$child/uid_map && echo '0 0 4294967295' >/proc/$child/gid_map ||
      echo "tree: no user namespace of our own for $arch's emulation" >&2
    wait "$child"
    exit
  fi
  # The namespace's ids are mapped by the parent; until then we are nobody.
  for _ in $(seq 500); do [ -n "$(cat /proc/self/uid_map)" ] && break; sleep 0.02; done
  case $arch in
    arm64) qemu=aarch64 cpu=cortex-a57
      magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
      mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' ;;
    *) echo "tree: no emulation for $arch" >&2; exit 2 ;;
  esac
  # qemu's default processor has pointer authentication, which Debian's
  # programs use and qemu computes slowly. The processor the tree boots on
  # has none; with it emulated perl and zstd run three times as fast.
  export QEMU_CPU=$cpu
  [ -x /usr/bin/qemu-$qemu-static ] || { echo "tree: no /usr/bin/qemu-$qemu-static (run scripts/setup)" >&2; exit 1; }
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
    printf '%s' ":qemu-$qemu:M::$magic:$mask:/usr/bin/qemu-$qemu-static:F" >/proc/sys/fs/binfmt_misc/register ||
    { echo "tree: no binfmt_misc of our own (Linux 6.7 or later is needed for $arch)" >&2; exit 1; }
fi
rm -rf "$dir" && mkdir -p "$dir"
# The kernel's own hook makes an initrd, and the trigger that packages with
# initramfs hooks set off makes it again at the end: INITRD=No turns the
# first off, and the one run is ours, after everything is installed, with the
# release's settings (the same initrd; Debian 12's tree took 111 s of
# processor time, not 152 s).
export INITRD=No
options=(--customize-hook='chroot "$1" sh -c "ls /boot/initrd.img-* >/dev/null 2>&1 || INITRD= update-initramfs -c -k all"')
# Under emulation two steps cost most of the time, so a foreign tree differs
# from a native one there: its initrd holds only the modules that find the
# root on a virtio disk (not every disk and file system driver), and udev's
# hardware database, which only names devices, is left out (building it
# alone took minutes).
if [ -n "${tree_binfmt:-}" ]; then
  mkdir -p "$dir/initramfs/conf.d" "$dir/initramfs/hooks"
  printf '%s\n' MODULES=list COMPRESSLEVEL=1 >"$dir/initramfs/conf.d/foreign"
  cat >"$dir/initramfs/hooks/root-disk" <<'EOF'
#!/bin/sh
[ "$1" = prereqs ] && exit 0
. /usr/share/initramfs-tools/hook-functions
manual_add_modules virtio_pci virtio_blk crc32c_generic ext4
EOF
  chmod 755 "$dir/initramfs/hooks/root-disk"
  # Each module costs depmod, emulated, 30 ms: those of hardware a virtual
  # board has not, and of networking (it has no network), are left out.
  for d in drivers/{media,net,iio,gpu,hid,input,hwmon,clk,phy,infiniband,staging,bluetooth} \
    drivers/{regulator,soc,spi,i2c,leds,power,pinctrl,mfd,thermal,video,remoteproc,watchdog} sound net; do
    options+=(--dpkgopt="path-exclude=/usr/lib/modules/*/kernel/$d/*")
  done
  options+=(--dpkgopt='path-exclude=/usr/lib/udev/hwdb.d/*'
    --essential-hook='mkdir -p "$1"/etc/initramfs-tools'
    --essential-hook="sync-in $dir/initramfs /etc/initramfs-tools")
fi
# No manuals, documentation or translations in the base: nothing reads them,
# and man-db's trigger over them is slow. The rule goes with the tree's
# making, so what users install later (our package) is installed whole.
if ! mmdebstrap --mode=root --variant=minbase --arch="$arch" \
  --aptopt='APT::Install-Recommends "false"' \
  --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
  --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/share/info/*' \
  --include="$packages" "${options[@]}" \
  --customize-hook='chroot "$1" useradd --create-home --uid 1000 --shell /bin/bash vr' \
  --customize-hook='rm -f "$1"/etc/dpkg/dpkg.cfg.d/99mmdebstrap' \
  "$release" "$dir/tree" "deb [signed-by=$keyring] $mirror $release $components" >"$dir/log" 2>&1; then
  tail -n 30 "$dir/log" >&2
  echo "tree: mmdebstrap could not make $release for $arch" >&2
  exit 1
fi
ls "$dir"/tree/boot/vmlinuz-* "$dir"/tree/boot/initrd.img-* >/dev/null ||
  { echo "tree: $release $arch has no kernel or initrd in /boot" >&2; exit 1; }
echo "$key" >"$dir/key"
