#!/usr/bin/env bash
# Boots the kernels of every Debian release in support (11, 12, 13), each
# architecture's own, and those of bookworm-backports, trixie-backports and
# unstable on amd64 and arm64, under qemu-system (TCG), with an init of ours
# (tests/boot/init.sh) on busybox-static of that architecture, labelled ext4,
# xfs, btrfs and FAT32 volumes on virtio disks (and the same kinds with a
# feature on or off), and the programs of the presets built for it; every
# report is checked there against the kernel's own view, against udev's
# record of each volume, which the host's udev makes, and its flag word
# against what the kernel did when each capability was tried there.
# Kernels and busybox come through apt states of the test's own
# (scripts/debian-fetch).
# The boards boot side by side, as many at once as there are processors
# (tests/slots.sh). Then
# the same FAT32 image behind C: on Wine must give the Windows build the serial
# that the booted kernels gave the Linux builds.
#   run.sh [RELEASE|ARCH|RELEASE-ARCH...|wine]   (default: every board and Wine;
#                                                 needs the presets built)
#   run.sh fetch [RELEASE|ARCH|RELEASE-ARCH...]  only the downloads (no build needed)
set -u
cd "$(dirname "$0")/../.."
source_dir=$PWD
cache=$(bash "$source_dir/scripts/cache-dir" boot) || exit 1
work=$source_dir/build/boot
here=$source_dir/tests/boot

# Newest release first: an architecture's busybox comes from the first release
# that lists it (never a backports suite or unstable: the init is a
# release's), and the slowest boards start first. The backports' and
# unstable's kernels are those users move to before their release does.
# release  arch     kernel flavour qemu                 machine and cpu              console  disk device     modules beyond the common ones  presets run on it
boards=$(cat <<'BOARDS'
trixie     ppc64el  powerpc64le  qemu-system-ppc64    -M,pseries                   hvc0     virtio-blk-pci  virtio_pci,crc32c_vpmsum        ppc64el
trixie     armhf    armmp-lpae   qemu-system-arm      -M,virt,-cpu,cortex-a15      ttyAMA0  virtio-blk-pci  virtio_pci                      armhf,armel
trixie     amd64    amd64        qemu-system-x86_64   -M,pc                        ttyS0    virtio-blk-pci  virtio_pci                      native,i386
trixie     s390x    s390x        qemu-system-s390x    -M,s390-ccw-virtio           ttysclp0 virtio-blk-ccw  -                               s390x
trixie     arm64    arm64        qemu-system-aarch64  -M,virt,-cpu,cortex-a57      ttyAMA0  virtio-blk-pci  virtio_pci                      arm64
trixie     riscv64  riscv64      qemu-system-riscv64  -M,virt                      ttyS0    virtio-blk-pci  virtio_pci                      riscv64
trixie-backports   amd64  amd64  qemu-system-x86_64   -M,pc                        ttyS0    virtio-blk-pci  virtio_pci                      native,i386
trixie-backports   arm64  arm64  qemu-system-aarch64  -M,virt,-cpu,cortex-a57      ttyAMA0  virtio-blk-pci  virtio_pci                      arm64
unstable           amd64  amd64  qemu-system-x86_64   -M,pc                        ttyS0    virtio-blk-pci  virtio_pci                      native,i386
unstable           arm64  arm64  qemu-system-aarch64  -M,virt,-cpu,cortex-a57      ttyAMA0  virtio-blk-pci  virtio_pci                      arm64
bookworm-backports amd64  amd64  qemu-system-x86_64   -M,pc                        ttyS0    virtio-blk-pci  virtio_pci                      native,i386
bookworm-backports arm64  arm64  qemu-system-aarch64  -M,virt,-cpu,cortex-a57      ttyAMA0  virtio-blk-pci  virtio_pci                      arm64
bullseye   armhf    armmp-lpae   qemu-system-arm      -M,virt,-cpu,cortex-a15      ttyAMA0  virtio-blk-pci  virtio_pci                      armhf,armel
bullseye   amd64    amd64        qemu-system-x86_64   -M,pc                        ttyS0    virtio-blk-pci  virtio_pci                      native,i386
bullseye   arm64    arm64        qemu-system-aarch64  -M,virt,-cpu,cortex-a57      ttyAMA0  virtio-blk-pci  virtio_pci                      arm64
bookworm   ppc64el  powerpc64le  qemu-system-ppc64    -M,pseries                   hvc0     virtio-blk-pci  virtio_pci,crc32c_vpmsum        ppc64el
bookworm   armhf    armmp-lpae   qemu-system-arm      -M,virt,-cpu,cortex-a15      ttyAMA0  virtio-blk-pci  virtio_pci                      armhf,armel
bookworm   amd64    amd64        qemu-system-x86_64   -M,pc                        ttyS0    virtio-blk-pci  virtio_pci                      native,i386
bookworm   s390x    s390x        qemu-system-s390x    -M,s390-ccw-virtio           ttysclp0 virtio-blk-ccw  -                               s390x
bookworm   arm64    arm64        qemu-system-aarch64  -M,virt,-cpu,cortex-a57      ttyAMA0  virtio-blk-pci  virtio_pci                      arm64
bookworm   mips64el 5kc-malta    qemu-system-mips64el -M,malta,-cpu,5KEc,-vga,none ttyS0    virtio-blk-pci  virtio,virtio_ring,virtio_pci   mips64el
bookworm   mipsel   4kc-malta    qemu-system-mipsel   -M,malta,-vga,none           ttyS0    virtio-blk-pci  virtio,virtio_ring,virtio_pci   mipsel
BOARDS
)
# (Malta: with its display adapter in, a fourth virtio disk fails to probe;
# without it, a fifth does.)
common_modules="virtio_blk crc32c_generic libcrc32c ext4 xfs btrfs vfat nls_cp437 nls_ascii quota_v2"
fat_id=1234ABCD
# exFAT's volume serial, set after mkfs (tune.exfat -I).
exfat_id=9ABCDEF0
# The UUIDs the volumes are made with, where f_fsid is only the device's
# number and the serial is the UUID's: a UDF UUID is 16 hexadecimal digits,
# ISO 9660's its modification date.
xfs_uuid=6f1c2a4e-8d3b-4c55-9a0e-2b7d1f0c9e11
xfs_plain_uuid=3a9d7c2e-1f4b-4e8a-b6d5-0c2e4f6a8b1d
xfs_ci_uuid=5c8e1a3f-7b2d-4f69-8e0a-d4b6c2f1e3a7
f2fs_compress_uuid=9e2b4d6f-1a3c-4e5b-8d7f-a0c2e4b6d8f1
f2fs_uuid=b7e2d4c1-5a3f-4e69-8c0d-1f2e3a4b5c6d
udf_uuid=0123456789abcdef
iso9660_date=2024010203040506
erofs_uuid=8e4f2a1b-3c5d-4e6f-a7b8-c9d0e1f2a3b4
. "$source_dir/tests/uuid_serial.sh"
# The serial of each volume whose serial is its UUID's (squashfs has no UUID);
# NILFS2's once its image is made.
uuid_serials="xfs:$(uuid_serial $xfs_uuid) xfs-plain:$(uuid_serial $xfs_plain_uuid) f2fs:$(uuid_serial $f2fs_uuid)"
uuid_serials="$uuid_serials xfs-ci:$(uuid_serial $xfs_ci_uuid) f2fs-compress:$(uuid_serial $f2fs_compress_uuid)"
uuid_serials="$uuid_serials udf:$(uuid_serial $udf_uuid) iso9660:$(uuid_serial $iso9660_date)"
uuid_serials="$uuid_serials erofs:$(uuid_serial $erofs_uuid) squashfs:0"
# The volumes each board mounts, in turn: its name, the disk it is on (an
# image of that name, a partition of parts.img, or - for none), its type,
# its mount options, the boards (all; newer: those of 6.12 and later but
# s390x; 6.13: of those, the kernels of 6.13 and later; dax: the boards with
# pmem_memmap), and the bits its trials must decide (all 17 the trials try,
# or all but some): an undecided one fails the board, unless floor_skips
# excuses it. A volume
# named as its type is run in every case; the others, the same kinds with a
# feature on or off, in fewer (tests/boot/init.sh). Quotas are on (enforced)
# only where a quota option asks; ext4-accounted counts usage and limits
# nothing. btrfs mounted compress= compresses text unasked, which proves
# nothing of the volume; UDF's 127 units of a 16-bit name hold no 256-byte
# name of U+03A9; the read-only volumes are held to what they were made with
# (make_read_only_images): nothing can be made there, and ISO 9660 and EROFS
# compress nothing here and keep the sparse file's zeros on a device that
# could hold them. ext4-dax is on persistent memory (dax: the boards
# with pmem_memmap), its image copied there from its disk by the init.
volume_table=$(cat <<'VOLUMES'
ext4             ext4           ext4      rw                 all    all
ext4-encrypt     ext4-encrypt   ext4      rw                 all    all
ext4-quota       ext4-quota     ext4      rw,usrquota        all    all
ext4-accounted   ext4-quota     ext4      rw                 all    all
xfs              xfs            xfs       rw                 all    all
xfs-plain        xfs-plain      xfs       rw,uquota          all    all
btrfs            btrfs          btrfs     rw                 all    all
btrfs-zstd       btrfs          btrfs     rw,compress=zstd   all    all-0x00008000
btrfs-nodatasum  btrfs          btrfs     rw,nodatasum       all    all
btrfs-nodatacow  btrfs          btrfs     rw,nodatacow       all    all
btrfs-noacl      btrfs          btrfs     rw,noacl           all    all
vfat             vfat           vfat      rw                 all    all
exfat            exfat          exfat     rw                 newer  all
ntfs3            ntfs3          ntfs3     rw                 newer  all
ntfs             ntfs3          ntfs      rw                 newer  all
udf              udf            udf       rw                 newer  all-0x00000004
jfs              jfs            jfs       rw                 newer  all
f2fs             f2fs           f2fs      rw                 newer  all
nilfs2           nilfs2         nilfs2    rw                 newer  all
ext4-casefold    ext4-casefold  ext4      rw                 newer  all
xfs-ci           xfs-ci         xfs       rw                 newer  all
f2fs-compress    f2fs-compress  f2fs      rw                 newer  all
ext4-dax         dax            ext4      rw,dax             dax    all
iso9660          iso9660        iso9660   ro                 newer  0x21C8000F
erofs            erofs          erofs     ro                 newer  0x21C8000F
squashfs         squashfs       squashfs  ro                 newer  0x21C8804F
tmpfs-casefold   -              tmpfs     rw,casefold        6.13   all-0x04000000
VOLUMES
)
# The initramfs root and the empty root (tmpfs) have no device for the
# integrity trial.
root_floor=all-0x04000000
# Bits a row wants decided that a board's kernel cannot: RELEASE (or ARCH,
# or RELEASE-ARCH), the volumes (or every one), the bit, and why. Each excused bit is
# listed with the untried ones at the end.
floor_skips=$(cat <<'SKIPS'
mips64el,mipsel every 0x20000000 MIPS has no MAP_SYNC (Linux takes it as 0 there), the one mapping that proves DAX
bullseye initramfs-root,alone 0x00000020 5.10 has no quotactl_fd, and a tmpfs no device for quotactl
bullseye btrfs,btrfs-zstd,btrfs-nodatasum,btrfs-nodatacow,btrfs-noacl 0x00000020 5.10 has no quotactl_fd, and quotactl finds no btrfs by its device (ENODEV)
SKIPS
)
# The bits the trials try, and a floor as the table writes it, as a number.
all_trials=0x2DCA847F
floor_mask() { # floor_mask all|all-BIT,...|MASK
  local mask=$1 mask_list bit
  case $1 in
    all) mask=$all_trials ;;
    all-*)
      mask=$all_trials mask_list=${1#all-}
      for bit in ${mask_list//,/ }; do mask=$((mask & ~bit)); done ;;
  esac
  printf '0x%08X\n' $((mask))
}
# Each disk's label as mkfs is given it, which is what the reports must
# show: a space, a slash and a backslash, which udev's record escapes
# (ID_FS_LABEL_ENC) and its ID_FS_LABEL does not all keep, where mkfs takes
# them (mkfs.vfat takes no slash); the variants' partitions by their names.
declare -A label_of=(
  [ext4]='vr ext4/a\b' [xfs]='vr xfs/a\b' [btrfs]='vr btrfs/a\b' [vfat]='VR FAT' [exfat]='VR EXFAT/\'
  [ntfs3]='vr ntfs/a\b' [udf]='vr udf/a\b' [jfs]='vr jfs/a\b' [nilfs2]='vr nilfs/a\b' [iso9660]=VRISO
  [ext4-encrypt]=vr-ext4-encrypt [ext4-quota]=vr-ext4-quota [xfs-plain]=vr-xfs-plain
  [ext4-casefold]=vr-ext4-casefold [xfs-ci]=vr-xfs-ci [f2fs-compress]=vr-f2fs-compress [dax]=vr-dax
)
# The disks that are partitions of one (GPT, each named vr-DISK), in order:
# Malta boards probe four virtio disks at most.
partitions="vfat ext4-encrypt ext4-quota xfs-plain ext4-casefold xfs-ci f2fs-compress"
# On 6.12 kernels, more of the file systems Debian 13 mounts, most of whose
# labels the label ioctl does not give; the last three are read-only and made
# for each board with its programs in them. From 7.3 the NTFS driver is
# ntfs, not ntfs3; a volume whose driver the kernel lacks is left out, with
# a note.
newer_modules="nls_utf8 crc32_generic exfat ntfs3 ntfs udf jfs f2fs nilfs2 isofs erofs squashfs"
# One board has persistent memory, RAM the kernel is told to keep as such
# (memmap=SIZE!START, within the board's RAM): the legacy e820 region gives
# /dev/pmem0, whose pages are mapped, so ext4 on it mounts with dax.
pmem_board=trixie-amd64 pmem_memmap=32M!384M pmem_modules="libnvdimm nd_btt nd_pmem nd_e820"
# F2FS's label, longer than the label ioctl's 256 bytes (FSLABEL_MAX): f2fs
# holds 512 UTF-16 units, mkfs.f2fs takes 512 bytes. Each ten characters end
# with their place, to show where it is cut.
f2fs_label=vr-f2fs-10$(for end in $(seq 20 10 300); do printf '%10s' "$end"; done | tr ' ' -)
label_of[f2fs]=$f2fs_label

only_fetch=0
[ "${1:-}" = fetch ] && { only_fetch=1; shift; }
wanted=("$@")
mkdir -p "$work"

# The volumes, made once and copied for each board. Debian 13's mkfs.xfs
# turns on 64-bit extent counts, which 5.10 cannot mount (and Debian 12's
# cannot read its own profile of 5.10's features).
make_images() {
  local dir=$work/images
  rm -rf "$dir" && mkdir -p "$dir"
  truncate -s 64M "$dir/ext4.img" && mkfs.ext4 -q -F -L "${label_of[ext4]}" "$dir/ext4.img" &&
    truncate -s 320M "$dir/xfs.img" && mkfs.xfs -q -f -i nrext64=0 -m uuid=$xfs_uuid -L "${label_of[xfs]}" "$dir/xfs.img" &&
    truncate -s 128M "$dir/btrfs.img" && mkfs.btrfs -q -f -L "${label_of[btrfs]}" "$dir/btrfs.img" >/dev/null &&
    truncate -s 64M "$dir/vfat.img" && mkfs.vfat -F 32 -n "${label_of[vfat]}" -i "$fat_id" "$dir/vfat.img" >/dev/null &&
    truncate -s 64M "$dir/exfat.img" && mkfs.exfat -L "${label_of[exfat]}" "$dir/exfat.img" >/dev/null &&
    tune.exfat -I "0x$exfat_id" "$dir/exfat.img" >/dev/null &&
    truncate -s 64M "$dir/ntfs3.img" && mkfs.ntfs -q -F -Q -L "${label_of[ntfs3]}" "$dir/ntfs3.img" >/dev/null 2>&1 &&
    truncate -s 64M "$dir/udf.img" && mkudffs --label="${label_of[udf]}" --uuid=$udf_uuid "$dir/udf.img" >/dev/null &&
    truncate -s 64M "$dir/jfs.img" && mkfs.jfs -q -L "${label_of[jfs]}" "$dir/jfs.img" >/dev/null &&
    truncate -s 256M "$dir/f2fs.img" && mkfs.f2fs -q -U $f2fs_uuid -l "$f2fs_label" "$dir/f2fs.img" >/dev/null &&
    truncate -s 32M "$dir/dax.img" && mkfs.ext4 -q -F -b 4096 -L "${label_of[dax]}" "$dir/dax.img" &&
    truncate -s 256M "$dir/nilfs2.img" && mkfs.nilfs2 -q -L "${label_of[nilfs2]}" "$dir/nilfs2.img" >/dev/null || return 1
  # mkfs.nilfs2 takes no UUID (nilfs-tune sets one, on a device alone): the
  # one it wrote, in the superblock at 1024, 0x98 bytes in.
  nilfs2_uuid=$(od -A n -t x1 -j $((1024 + 0x98)) -N 16 "$dir/nilfs2.img" | tr -d ' \n')
  [ ${#nilfs2_uuid} = 32 ] || return 1
  uuid_serials="$uuid_serials nilfs2:$(uuid_serial "$nilfs2_uuid")"
  # The volumes of parts.img, each with a feature on or off beside its kind's
  # own image; then the disk, each in its partition.
  local parts=$dir/parts part start=2048 table="label: gpt"
  mkdir -p "$parts"
  cp --sparse=always "$dir/vfat.img" "$parts/vfat.img" &&
    truncate -s 64M "$parts/ext4-encrypt.img" &&
    mkfs.ext4 -q -F -O encrypt -L "${label_of[ext4-encrypt]}" "$parts/ext4-encrypt.img" &&
    truncate -s 64M "$parts/ext4-quota.img" && mkfs.ext4 -q -F -O quota -L "${label_of[ext4-quota]}" "$parts/ext4-quota.img" &&
    truncate -s 320M "$parts/xfs-plain.img" &&
    mkfs.xfs -q -f -i nrext64=0 -m reflink=0,uuid=$xfs_plain_uuid -L "${label_of[xfs-plain]}" "$parts/xfs-plain.img" &&
    truncate -s 64M "$parts/ext4-casefold.img" &&
    mkfs.ext4 -q -F -O casefold -L "${label_of[ext4-casefold]}" "$parts/ext4-casefold.img" &&
    truncate -s 320M "$parts/xfs-ci.img" &&
    mkfs.xfs -q -f -i nrext64=0 -n version=ci -m uuid=$xfs_ci_uuid -L "${label_of[xfs-ci]}" "$parts/xfs-ci.img" &&
    truncate -s 256M "$parts/f2fs-compress.img" &&
    mkfs.f2fs -q -O extra_attr,compression -U $f2fs_compress_uuid -l "${label_of[f2fs-compress]}" "$parts/f2fs-compress.img" \
      >/dev/null || return 1
  for part in $partitions; do
    table="$table"$'\n'"start=$start, size=$(($(stat -c %s "$parts/$part.img") / 512)), name=vr-$part"
    start=$((start + $(stat -c %s "$parts/$part.img") / 512))
  done
  # The table's backup takes the last 33 sectors.
  truncate -s $(((start + 2048) * 512)) "$dir/parts.img" &&
    sfdisk -q "$dir/parts.img" <<<"$table" >/dev/null || return 1
  start=2048
  for part in $partitions; do
    dd if="$parts/$part.img" of="$dir/parts.img" bs=512 seek=$start conv=notrunc,sparse status=none || return 1
    start=$((start + $(stat -c %s "$parts/$part.img") / 512))
  done
}

# The read-only volumes of one board, made with its tree in them, at their
# root and below it, with the directories the init mounts over, and what the
# trials there hold each volume to: try-abilities' fixture (.vr-fixture, made
# by the host's own try-abilities --fixture), and 24 MiB of one line over and
# over, more than the squashfs image takes in all (init.sh's fixture_trials),
# whose sum goes in SUMS. (mksquashfs keeps no ACL, and says so.) Debian
# 12's mkfs.erofs fails on the fixture's name of 255 bytes: there the names
# are left out.
make_read_only_images() { # make_read_only_images TREE DIR SUMS
  local tree=$1 dir=$2 content=$2/content erofs_label=() fixtures=$2/content/fixtures
  rm -rf "$content" && mkdir -p "$content"
  cp -r "$tree/." "$content/" && mkdir -p "$content/below" "$content"/{proc,dev,sys} &&
    cp -r "$tree/." "$content/below/" && mkdir -p "$content/below/proc" || return 1
  "$source_dir/build/native/tests/linux/try-abilities" --fixture "$content" >&2 &&
    mkdir -p "$fixtures" &&
    yes "the same line, over and over, in a volume that compresses" | head -c 24M >"$fixtures/compressible" &&
    (cd "$fixtures" && md5sum compressible) >"$3" || return 1
  # Debian 12's mkfs.erofs cannot label a volume; Debian 13's can.
  label_of[erofs]=""
  mkfs.erofs --help 2>&1 | grep -q -- '-L volume-label' && label_of[erofs]=vr-erofs erofs_label=(-L vr-erofs)
  xorriso -as mkisofs -quiet -R --hardlinks -V "${label_of[iso9660]}" --modification-date=$iso9660_date -o "$dir/iso9660.img" "$content" 2>/dev/null &&
    { mkfs.erofs --quiet "${erofs_label[@]}" -U $erofs_uuid "$dir/erofs.img" "$content" >/dev/null 2>&1 ||
      mkfs.erofs --quiet "${erofs_label[@]}" -U $erofs_uuid --exclude-regex='^\.vr-fixture/names/' \
        "$dir/erofs.img" "$content" >/dev/null; } &&
    mksquashfs "$content" "$dir/squashfs.img" -quiet -noappend 2> >(grep -v "^Unrecognised xattr prefix system.posix_acl" >&2) >/dev/null || return 1
  rm -rf "$content"
}

# Copies a module and what it needs, as modules.dep lists them, into the
# initramfs, uncompressed (Debian 13 ships them as .ko.xz; busybox's modprobe
# takes plain ones everywhere) and without their signatures: checking one
# costs an emulated kernel about half of loading the module (xfs and btrfs
# load in 3.4 s, not 6.9 s, on the amd64 board), and these kernels load an
# unsigned module, tainted. Status 3 where the kernel has no such module
# (built in, or not in it at all: module_kind tells).
copy_module() { # copy_module KERNEL-TREE VERSION DEST NAME
  local tree=$1 version=$2 dest=$3 name=$4 line file plain
  line=$(module_line "$tree/lib/modules/$version/modules.dep" "$name")
  [ -n "$line" ] || return 3
  for file in ${line%%:*} ${line#*:}; do
    plain=$dest/lib/modules/$version/${file%.ko*}.ko
    mkdir -p "$(dirname "$plain")"
    case $file in
      *.ko.xz) xz -dc "$tree/lib/modules/$version/$file" >"$plain" ;;
      *.ko.zst) zstd -dcq "$tree/lib/modules/$version/$file" >"$plain" ;;
      *.ko.gz) gzip -dc "$tree/lib/modules/$version/$file" >"$plain" ;;
      *) cp "$tree/lib/modules/$version/$file" "$plain" ;;
    esac || return 1
    unsign "$plain" || return 1
  done
}
# The line of modules.dep (or modules.builtin) that names module NAME, whose
# dashes and underscores are one.
module_line() { # module_line FILE NAME
  local pattern
  pattern=$(sed 's/[-_]/[-_]/g' <<<"$2")
  grep -E "(^|/)$pattern\.ko(\.xz|\.zst|\.gz)?(:|$)" "$1" 2>/dev/null | head -n 1
}
# module_kind MODULES-DIR NAME: module, built-in or absent.
module_kind() {
  if [ -n "$(module_line "$1/modules.dep" "$2")" ]; then
    echo module
  elif [ -n "$(module_line "$1/modules.builtin" "$2")" ]; then
    echo built-in
  else
    echo absent
  fi
}
# at_least VERSION KERNEL: the kernel (7.3.11+deb13-amd64) is VERSION (6.13)
# or later.
at_least() {
  printf '%s\n' "$1" "${2%%[-+]*}" | sort -V -C
}
# The modules a board of ARCH may load: its own, the common ones and the
# newer ones.
board_modules() { # board_modules ARCH
  local modules
  modules=$(awk -v arch="$1" '$2 == arch { print $8 }' <<<"$boards" | tr ',' '\n' | grep -vx -- - | sort -u)
  [ "$1" != "${pmem_board#*-}" ] || modules="$modules $pmem_modules"
  echo $modules $common_modules $newer_modules
}
# Drops from a kernel's unpacked tree all it holds but the kernel and the
# modules a board may load, with what they need (about 95 % of it), and
# keeps their names: a later run that wants another gets the kernel again.
prune_kernel() { # prune_kernel DIR ARCH
  local dir=$1 version tree wanted keep name line file
  version=$(cat "$dir/version") tree=$dir/kernel/lib/modules/$(cat "$dir/version")
  wanted=$(board_modules "$2")
  [ "$(cat "$dir/pruned" 2>/dev/null)" = "$wanted" ] && return 0
  [ -f "$tree/modules.dep" ] || depmod -b "$dir/kernel" "$version" || return 1
  keep=$(mktemp)
  for name in $wanted; do
    line=$(module_line "$tree/modules.dep" "$name")
    [ -n "$line" ] || continue
    for file in ${line%%:*} ${line#*:}; do echo "./$file"; done
  done | sort -u >"$keep"
  (cd "$tree" && find . -name '*.ko*' -type f | sort | comm -23 - "$keep" | xargs -r rm -f) &&
    find "$tree" -depth -type d -empty -delete &&
    find "$tree" -mindepth 1 -maxdepth 1 ! -name kernel ! -name 'modules.*' ! -name config -exec rm -rf {} + &&
    find "$dir/kernel" -mindepth 1 -maxdepth 1 ! -name boot ! -name lib -exec rm -rf {} + &&
    find "$dir/kernel/boot" -mindepth 1 ! -name 'vmlinu[xz]-*' -exec rm -rf {} + &&
    depmod -b "$dir/kernel" "$version" || { rm -f "$keep"; return 1; }
  rm -f "$keep"
  # arm64's split packages ship the Image whole (50 MB); qemu boots it
  # gzipped too, a third of that.
  local image
  for image in "$dir"/kernel/boot/vmlinu[xz]-*; do
    [ "$(od -An -c -j 56 -N 4 "$image" | tr -d ' ')" = ARMd ] || continue
    gzip -n -9 <"$image" >"$image.gz" && mv "$image.gz" "$image" || return 1
  done
  echo "$wanted" >"$dir/pruned"
}
# Cuts the signature a module ends with: the signature, then 12 bytes that
# end with its length (big-endian), then the marker.
unsign() { # unsign MODULE
  local marker='~Module signature appended~' length size
  tail -c 28 "$1" | cmp -s - <(echo "$marker") || return 0
  length=$(tail -c 32 "$1" | head -c 4 | od -An -tu1 | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
  size=$(stat -c %s "$1")
  truncate -s $((size - 28 - 12 - length)) "$1"
}

# A preset's programs, and the C library and loader the dynamic one needs,
# into a tree.
copy_programs() { # copy_programs PRESET TREE
  local preset=$1 tree=$2 build=$source_dir/build/$1
  local toolchain triplet="" multiarch libdir interp lib arch
  [ -x "$build/volreport" ] && [ -x "$build/volreport-static" ] ||
    { echo "$preset is not built"; return 1; }
  mkdir -p "$tree/bin"
  cp "$build/volreport" "$tree/bin/$preset-volreport"
  cp "$build/volreport-static" "$tree/bin/$preset-volreport-static"
  arch=$(bash "$source_dir/tests/linux/debian_arch.sh" readelf "$build/volreport") || return 1
  multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  # A cross build's libraries are in its toolchain's sysroot.
  toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")
  [ -n "$toolchain" ] && triplet=$(sed -n 's/^set(VOLREPORT_TRIPLET \(.*\))$/\1/p' "$toolchain")
  if [ -n "$triplet" ] && [ -d "/usr/$triplet/lib" ]; then
    libdir=/usr/$triplet/lib
  else
    libdir=/lib/$multiarch
  fi
  interp=$(readelf -l "$build/volreport" | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
  mkdir -p "$tree$(dirname "$interp")" "$tree/lib/$multiarch"
  # The loader where the system keeps it, or (cross) where the sysroot does.
  if [ -z "$triplet" ]; then
    cp -L "$interp" "$tree$interp"
  else
    cp -L "/usr/$triplet$interp" "$tree$interp" 2>/dev/null || cp -L "$libdir/$(basename "$interp")" "$tree$interp"
  fi
  for lib in $(readelf -d "$build/volreport" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # A loader that is needed too is the one already in place.
    [ "$lib" = "$(basename "$interp")" ] || cp -L "$libdir/$lib" "$tree/lib/$multiarch/$lib"
  done
  # libblkid, which the dynamic program opens for the superblock rung, as
  # the build found it.
  local blkid
  blkid=$(cat "$build/dynamic-libblkid" 2>/dev/null)
  if [ -n "$blkid" ] && [ -f "$blkid" ]; then
    cp -L "$blkid" "$tree/lib/$multiarch/libblkid.so.1"
    superblock_programs="$superblock_programs $preset-volreport"
  fi
  [ "$(cat "$build/static-superblock-rung" 2>/dev/null)" = blkid_linked ] &&
    superblock_programs="$superblock_programs $preset-volreport-static"
  return 0
}

# A board whose console says nothing for this long has hung (the longest
# quiet stretch of a passing board is one volume's trials, well under a
# minute); none may run longer than the limit.
board_silence=240
board_limit=900
# watched LOG COMMAND...: COMMAND with its output in LOG, ended with status
# 124 once LOG has not grown for $board_silence s, 125 after $board_limit s.
watched() {
  local log=$1 pid size=-1 now quiet=0 spent=0
  shift
  "$@" </dev/null >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    now=$(stat -c %s "$log")
    if [ "$now" = "$size" ]; then quiet=$((quiet + 1)); else quiet=0 size=$now; fi
    spent=$((spent + 1))
    if [ "$quiet" -ge "$board_silence" ] || [ "$spent" -ge "$board_limit" ]; then
      kill "$pid" 2>/dev/null
      wait "$pid"
      [ "$quiet" -ge "$board_silence" ] && return 124
      return 125
    fi
  done
  wait "$pid"
}

# boot RELEASE ARCH FLAVOUR QEMU MACHINE CONSOLE DISK MODULES PRESETS: one
# board, start to finish, once debian-fetch has its kernel and busybox; its console
# log in $work/RELEASE-ARCH/console.log, its verdict there in verdict.
boot() {
  local release=$1 arch=$2 qemu=$4 machine=$5 console=$6 disk=$7 modules=$8 presets=$9
  local dir=$work/$release-$arch
  rm -rf "$dir" && mkdir -p "$dir"
  # Its disks and initramfs go however it ends; its logs and results stay.
  trap 'rm -rf "$dir/initramfs" "$dir/content" "$dir"/*.img "$dir/initramfs.cpio"' EXIT
  echo "FAIL while setting up" >"$dir/verdict"
  {
    # The kernel is not replaced while this board reads it (the cache may be
    # another run's too).
    exec {kernel_lock}>>"$cache/$release/$arch.lock" && flock -s "$kernel_lock" || exit 1
    local started=$SECONDS
    local version kernel_tree=$cache/$release/$arch/kernel initramfs=$dir/initramfs
    version=$(cat "$cache/$release/$arch/version") || exit 1
    [ -f "$kernel_tree/lib/modules/$version/modules.dep" ] || depmod -b "$kernel_tree" "$version" || exit 1
    mkdir -p "$initramfs/bin" "$initramfs/tree/bin"
    cp "$cache/busybox/$arch/busybox" "$initramfs/bin/busybox"
    cp "$here/init.sh" "$initramfs/init"
    chmod 755 "$initramfs/init"
    local all_modules=$common_modules programs="" superblock_programs="" boards_of=all
    local modules_dir=$kernel_tree/lib/modules/$version
    [ "$modules" != - ] && all_modules="${modules//,/ } $all_modules"
    # Not on s390x: there 6.12.107 under qemu 7.2 now and then runs a program
    # read back from a volume that dies at once (our probe too), three times
    # in nine boots with these volumes, never in eight without them.
    if at_least 6.12 "$version" && [ "$arch" != s390x ]; then
      all_modules="$all_modules $newer_modules"
      boards_of="all newer"
      # tmpfs casefolds from 6.13.
      at_least 6.13 "$version" && boards_of="$boards_of 6.13"
    fi
    local append=""
    if [ "$release-$arch" = "$pmem_board" ]; then
      all_modules="$all_modules $pmem_modules"
      boards_of="$boards_of dax"
      append=" memmap=$pmem_memmap"
    fi
    # The board's volumes (NAME:DISK:TYPE:OPTIONS:FLOOR), and the disks they
    # are on; each where the kernel has its file system, as a module or built
    # in.
    local board_volumes="" board_disks="" name on type options which decides driver left_out=""
    : >"$dir/notes"
    while read -r name on type options which decides; do
      [[ " $boards_of " == *" $which "* ]] || continue
      driver=$type
      [ "$type" = iso9660 ] && driver=isofs
      if [ "$type" != tmpfs ] && [ "$(module_kind "$modules_dir" "$driver")" = absent ]; then
        echo "note: $name: this kernel has no $type, so it is not mounted" >>"$dir/notes"
        left_out="$left_out $driver"
        continue
      fi
      # XFS's ASCII case-insensitive names are deprecated: 7.3 leaves them
      # out (XFS_SUPPORT_ASCII_CI) and mounts no such volume.
      if [ "$name" = xfs-ci ] && grep -qx '# CONFIG_XFS_SUPPORT_ASCII_CI is not set' "$modules_dir/config" 2>/dev/null; then
        echo "note: $name: this kernel mounts no XFS with ASCII case-insensitive names" >>"$dir/notes"
        continue
      fi
      board_volumes="$board_volumes $name:$on:$type:$options:$(floor_mask "$decides")"
      [ "$on" = - ] && continue
      [[ " $partitions " == *" $on "* ]] && on=parts
      [[ " $board_disks " == *" $on "* ]] || board_disks="$board_disks $on"
    done <<<"$volume_table"
    # The modules to load: those this kernel has as modules. Newer kernels
    # build some in (virtio_pci from 7.2) and drop others (crc32c_generic
    # and libcrc32c, once crc32c is a library built in; ntfs3 in 7.3).
    local loaded="" absent="" status
    for module in $all_modules; do
      copy_module "$kernel_tree" "$version" "$initramfs" "$module"
      status=$?
      case $status in
        0) loaded="$loaded $module" ;;
        3) [ "$(module_kind "$modules_dir" "$module")" = built-in ] || [[ " $left_out " == *" $module "* ]] ||
          absent="$absent $module" ;;
        *) exit 1 ;;
      esac
    done
    [ -z "$absent" ] || echo "note: not in this kernel, as a module or built in:$absent" >>"$dir/notes"
    cp "$kernel_tree/lib/modules/$version"/modules.{builtin,builtin.modinfo,order} \
      "$initramfs/lib/modules/$version/" 2>/dev/null
    depmod -b "$initramfs" "$version" || exit 1
    for preset in ${presets//,/ }; do
      copy_programs "$preset" "$initramfs/tree" || exit 1
      programs="$programs $preset-volreport $preset-volreport-static"
    done
    # The board's own chroot and kernel probe, static, from its first preset;
    # the probe goes into every root the programs run in.
    # The capabilities' trials, their comparator and the casefolding, in the
    # init's root.
    cp "$source_dir/build/${presets%%,*}/tests/linux/chroot-as" "$initramfs/bin/chroot-as" &&
      cp "$source_dir/build/${presets%%,*}/tests/linux/kernel-answers" "$initramfs/tree/bin/" &&
      cp "$source_dir/build/${presets%%,*}/tests/linux/try-abilities" "$initramfs/bin/" &&
      cp "$source_dir/build/${presets%%,*}/tests/linux/case-fold" "$initramfs/bin/" &&
      cp "$source_dir/tests/abilities.sh" "$initramfs/abilities.sh" || exit 1
    cp -r "$initramfs/tree/." "$initramfs/"
    (cd "$initramfs/tree" && find . -type f -exec md5sum {} +) >"$initramfs/tree.md5" || exit 1
    [[ " $board_disks " != *" squashfs "* ]] || make_read_only_images "$initramfs/tree" "$dir" "$initramfs/fixtures.md5" || exit 1
    # Each disk's label as mkfs was given it, in /labels/DISK. The label
    # ioctl gives at most 256 bytes of a label, without a NUL after them
    # (f2fs cuts there, even within a character).
    local image volume
    for image in $board_disks; do
      [ -f "$dir/$image.img" ] || cp --sparse=always "$work/images/$image.img" "$dir/$image.img"
    done
    mkdir -p "$initramfs/labels"
    for volume in $board_volumes; do
      on=${volume#*:} on=${on%%:*}
      printf %s "${label_of[$on]-}" | head -c 256 >"$initramfs/labels/$on"
    done
    # The floors' excuses that are this board's: VOLUME BIT REASON a line.
    local boards volumes bit reason
    while read -r boards volumes bit reason; do
      [[ ",$boards," == *",$release,"* || ",$boards," == *",$arch,"* || ",$boards," == *",$release-$arch,"* ]] ||
        continue
      for volume in ${volumes//,/ }; do echo "$volume $bit $reason"; done
    done <<<"$floor_skips" >"$initramfs/floor-skips"
    mkdir -p "$initramfs/udev"
    for volume in $board_volumes; do
      [ -f "$work/udev/${volume%%:*}" ] && cp "$work/udev/${volume%%:*}" "$initramfs/udev/"
    done
    printf 'modules="%s"\nvolumes="%s"\nfat_id=%s\nexfat_id=%s\nuuid_serials="%s"\nprograms="%s"\nsuperblock_programs="%s"\nroot_floor=%s\n' \
      "${loaded# }" "${board_volumes# }" "$fat_id" "$exfat_id" "$uuid_serials" "${programs# }" "${superblock_programs# }" \
      "$(floor_mask "$root_floor")" >"$initramfs/boot.conf"
    # Not compressed: the kernels unpack it in 2.6 s less (amd64).
    (cd "$initramfs" && find . | cpio -o -H newc -R 0:0 --quiet) >"$dir/initramfs.cpio" || exit 1
    rm -rf "$initramfs"
    # Each disk carries its volume's name as its serial, which the init finds
    # it by (device order is not stable on every board, and not every volume
    # has a label); the partitions of parts.img carry theirs as their names.
    # A write the host's disk has no room for is the guest's I/O error: by
    # default (werror=enospc) qemu pauses the board for good, and it sat
    # silent until killed.
    local drives=() n=0
    for image in $board_disks; do
      drives+=(-drive "if=none,id=d$n,file=$dir/$image.img,format=raw,werror=report,rerror=report"
        -device "$disk,drive=d$n,serial=vr-$image")
      n=$((n + 1))
    done
    local kernel memory=512
    kernel=$(ls "$kernel_tree"/boot/vmlinu[xz]-* | head -n 1)
    case $arch in mips*) memory=256 ;; esac
    local booted=$SECONDS
    # norandmaps: qemu 7.2's TCG translates a program's code again wherever
    # it is loaded, so with ASLR each run of a PIE program costs three to four
    # times as much (21 ms a static run, not 62, on the amd64 board).
    # A task blocked 120 s, or an oops, panics the kernel, which prints why
    # and so ends the board at once.
    watched "$dir/console.log" "$qemu" ${machine//,/ } -accel tcg -m "$memory" -nographic -no-reboot \
      -kernel "$kernel" -initrd "$dir/initramfs.cpio" \
      -append "console=$console panic=-1 oops=panic hung_task_panic=1 quiet loglevel=1 norandmaps rdinit=/init$append" \
      "${drives[@]}"
    local status=$? room
    # The host's room beside the board's images, before they go.
    room=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
    rm -f "$dir"/*.img "$dir/initramfs.cpio"
    { tr -d '\r' <"$dir/console.log" | sed -n 's/^@@ //p'; cat "$dir/notes"; } >"$dir/results"
    local summary
    summary=$(sed -n 's/^summary //p' "$dir/results")
    exec >"$dir/verdict"
    [ "${room:-0}" -ge 65536 ] || echo "note: the host's disk holding $dir had $((${room:-0} / 1024)) MB free at the board's end: its writes may have failed there" >>"$dir/results"
    if [ "$status" = 124 ]; then
      echo "FAIL the console was silent for $board_silence s: a hang, ended after $((SECONDS - booted)) s"
    elif [ "$status" = 125 ]; then
      echo "FAIL still running after $board_limit s, ended"
    elif [ "$status" != 0 ]; then
      echo "FAIL qemu ended with status $status after $((SECONDS - booted)) s"
    elif [ -z "$summary" ] || [ "${summary% failures}" = "$summary" ]; then
      echo "FAIL no summary from the init"
    elif [ "${summary##* cases }" != "0 failures" ]; then
      echo "FAIL $summary, set up in $((booted - started)) s, booted and ran in $((SECONDS - booted)) s"
    else
      echo "ok $summary, set up in $((booted - started)) s, booted and ran in $((SECONDS - booted)) s"
    fi
  } >"$dir/setup.log" 2>"$dir/errors"
}

for tool in mkfs.xfs mkfs.btrfs mkfs.vfat mkfs.exfat tune.exfat mkfs.ntfs mkudffs mkfs.jfs mkfs.f2fs mkfs.nilfs2 sfdisk \
  xorriso mkfs.erofs mksquashfs blkid cpio depmod dpkg-architecture apt-get xz flock; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done

# The boards asked for: by release, architecture or both ("trixie-arm64").
selected=()
while read -r release arch rest; do
  if [ ${#wanted[@]} -gt 0 ] && [[ " ${wanted[*]} " != *" $release "* ]] &&
    [[ " ${wanted[*]} " != *" $arch "* ]] && [[ " ${wanted[*]} " != *" $release-$arch "* ]]; then
    continue
  fi
  selected+=("$release $arch $rest")
done <<<"$boards"

started=$SECONDS
# Downloads, a release at a time side by side: its lists (which name the
# kernels and busybox of the day: a cached one of another version is fetched
# again), then its kernels and the busybox of each architecture that comes
# from it.
fetch_release() { # fetch_release RELEASE
  local release=$1 line r arch flavour archs="" kernels="" busyboxes="" pids=() status=0
  # Its boards' kernels, and the busybox of each architecture asked for
  # whose busybox is this release's, its own boards asked for or not (the
  # backports' and unstable's boards take trixie's).
  for line in "${selected[@]}"; do
    read -r r arch flavour _ <<<"$line"
    if [ "$r" = "$release" ]; then
      kernels="$kernels $arch:$flavour"
      [[ " $archs " == *" $arch "* ]] || archs="$archs $arch"
      # A kernel kept for other modules than the boards now load is fetched
      # again (under the lock a board of another run holds shared).
      (
        exec {lock}>>"$cache/$release/$arch.lock" && flock -x "$lock" &&
          { [ ! -f "$cache/$release/$arch/pruned" ] ||
            [ "$(cat "$cache/$release/$arch/pruned")" = "$(board_modules "$arch")" ] ||
            rm -f "$cache/$release/$arch/version"; }
      ) 2>/dev/null
    fi
    if [ "$(busybox_release "$arch")" = "$release" ] && [[ " $busyboxes " != *" $arch "* ]]; then
      busyboxes="$busyboxes $arch"
      [[ " $archs " == *" $arch "* ]] || archs="$archs $arch"
    fi
  done
  bash "$source_dir/scripts/debian-fetch" update "$cache" "$release" $archs || return 1
  for line in $kernels; do
    bash "$source_dir/scripts/debian-fetch" kernel "$cache" "$release" "${line%%:*}" "${line#*:}" &
    pids+=($!)
  done
  for arch in $busyboxes; do
    bash "$source_dir/scripts/debian-fetch" busybox "$cache" "$release" "$arch" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return $status
}
prune_release() { # prune_release RELEASE
  local line r arch
  for line in "${selected[@]}"; do
    read -r r arch _ <<<"$line"
    [ "$r" = "$1" ] || continue
    # Under the lock a board of another run holds shared while it boots.
    (exec {lock}>>"$cache/$r/$arch.lock" && flock -x "$lock" && prune_kernel "$cache/$r/$arch" "$arch") ||
      { echo "fetch: $r $arch: the kernel's tree could not be pruned"; return 1; }
  done
}
# The newest release whose boards include the architecture (a release's own
# suite: backports and unstable carry no busybox of theirs).
busybox_release() {
  awk -v arch="$1" '$2 == arch && $1 !~ /-/ && $1 != "unstable" { print $1; exit }' <<<"$boards"
}
releases=$(for line in "${selected[@]}"; do
  read -r release arch _ <<<"$line"
  echo "$release"
  busybox_release "$arch"
done | awk '!seen[$0]++')
fetched=$SECONDS
pids=()
for release in $releases; do
  { fetch_release "$release" && prune_release "$release"; } >"$work/fetch-$release.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
echo "downloads: $((SECONDS - fetched)) s"
[ "$only_fetch" = 1 ] && exit 0

with_wine=0
if [ ${#wanted[@]} -eq 0 ] || [[ " ${wanted[*]} " == *" wine "* ]]; then
  with_wine=1
fi
if [ ${#selected[@]} -gt 0 ] || [ "$with_wine" = 1 ]; then
  make_images || { echo "FAIL: the volumes could not be made"; exit 1; }
fi
# udev's record of each writable volume, as the host's udev writes it, for
# the init to put where udev keeps it (the guests run no udev).
rm -rf "$work/udev"
if [ ${#selected[@]} -gt 0 ]; then
  # Of each volume's own image; parts.img holds only the variants, and vfat.
  records=$(bash "$source_dir/tests/linux/udev_records.sh" "$work/udev" $(ls "$work"/images/*.img | grep -v '/parts\.img$'))
  case $? in
    0) ;;
    77) echo "skip udev cases: no udev records: ${records#skip: }" ;;
    *) echo "$records"; echo "FAIL: udev's records of the volumes"; exit 1 ;;
  esac
fi

# The boots, in the table's order, as processors come free.
. "$source_dir/tests/slots.sh"
names=()
for line in "${selected[@]}"; do
  read -r release arch _ <<<"$line"
  names+=("$release-$arch")
  slotted boot $line
done
wait

failed=0
# The kernels this run booted, kept for docs/kernels.md to point at (a run of
# Wine alone leaves the last list as it was).
kernels=$work/kernels.txt
[ ${#names[@]} -eq 0 ] ||
  echo "# $(date -u '+%F %H:%M') UTC, on Linux $(uname -r) $(uname -m), $(nproc) processors" >"$kernels"
for name in "${names[@]}"; do
  release=${name%-*}
  arch=${name##*-}
  verdict=$(head -n 1 "$work/$name/verdict")
  kernel="$(cat "$cache/$release/$arch/version" 2>/dev/null) ($(cut -d' ' -f2 "$cache/$release/$arch/package" 2>/dev/null))"
  echo "$release $arch, kernel $kernel: $verdict" | tee -a "$kernels"
  case $verdict in
    ok*) ;;
    *)
      failed=1
      grep -h '^fetch' "$work/fetch-$release.log" 2>/dev/null | sed 's/^/    /'
      sed 's/^/    /' "$work/$name/errors" 2>/dev/null
      grep -A15 '^FAIL\|^note' "$work/$name/results" 2>/dev/null | head -40 | sed 's/^/    /'
      # Where the init did not end, its last words and the kernel's.
      grep -q '^summary ' "$work/$name/results" 2>/dev/null ||
        { echo "    the console's last lines:"; tr -d '\r' <"$work/$name/console.log" 2>/dev/null | tail -n 30 | sed 's/^/      /'; } ;;
  esac
  grep '^note' "$work/$name/results" 2>/dev/null | sed 's/^/    /'
done
echo "boards: ${#names[@]}, $((SECONDS - started)) s in all"
# What the trials could not prove, which the flag words were held to nothing
# for: a board and bit a line, with the volumes (the read-only ones leave
# most bits untried).
if [ ${#names[@]} -gt 0 ]; then
  for name in "${names[@]}"; do
    awk -v board="$name" '/^untried / { volume = $2; sub(":$", "", volume)
        volumes[$3] = volumes[$3] " " volume }
      END { for (bit in volumes) print board " " bit ":" volumes[bit] }' "$work/$name/results" 2>/dev/null | sort
  done >"$work/untried.txt"
  echo "untried by the trials: $(wc -l <"$work/untried.txt") board and bit pairs, listed in build/boot/untried.txt"
  # The same as skip lines, a board and volume a line, for the list of what
  # was not tested: a word's untried bits were held to nothing.
  for name in "${names[@]}"; do
    awk -v board="$name" '/^untried / { volume = $2; sub(":$", "", volume)
        if (!(volume in bits)) order[n++] = volume
        bits[volume] = bits[volume] " " $3 }
      END { for (i = 0; i < n; i++)
        print "skip " board " " order[i] ": the trials left" bits[order[i]] " untried, so the word was held to nothing there (why: build/boot/" board "/results)" }' \
      "$work/$name/results" 2>/dev/null
    sed -n "s/^skip /skip $name /p" "$work/$name/results" 2>/dev/null
  done
fi

# The FAT32 and exFAT images the boards' copies came from, as block devices
# behind C: on Wine (which reads a volume's boot sector only from a device):
# the Windows build must report the label and serial the Linux builds
# reported booted, where Wine reads that file system.
# wine_report IMAGE: the Windows build's report with IMAGE, as a read-only
# loop device, behind C:.
# Each image has a fresh Wine server of its own, held up until the program's
# run ends (tests/wine_server.sh), so that Wine reads the drive anew and no
# client meets a server on its way out; the run's exit status must be 0 and
# its lines end in CRLF (tests/wine_run.sh).
wine_report() {
  local loop status=0
  loop=$(losetup -r -f --show "$1") || { echo "no loop device"; return 1; }
  ln -sfn "$loop" "$WINEPREFIX/dosdevices/c::"
  if bash "$source_dir/tests/wine_server.sh" start wine "$$"; then
    bash "$source_dir/tests/wine_run.sh" wine "$source_dir/build/win32/volreport.exe" || status=1
  else
    status=1
  fi
  bash "$source_dir/tests/wine_server.sh" stop
  rm -f "$WINEPREFIX/dosdevices/c::"
  losetup -d "$loop"
  return $status
}
wine_serial() {
  local report failed=0 run_failed=0 exfat_label exfat_serial
  [ -f "$source_dir/build/win32/volreport.exe" ] || { echo "FAIL wine: build/win32 is not built"; return 1; }
  if [ "$(id -u)" != 0 ]; then
    echo "skip wine: a loop device needs root"
    return 0
  fi
  export WINEPREFIX=$work/wineprefix XDG_RUNTIME_DIR=$work/wine-runtime WINEDEBUG=-all \
    WINEDLLOVERRIDES=mscoree,mshtml=
  bash "$source_dir/tests/wine_prefix.sh" wine >/dev/null 2>&1 || { echo "FAIL wine: no prefix"; return 1; }
  report=$(wine_report "$work/images/vfat.img") || run_failed=1
  sed 's/^/    /' <<<"$report"
  if [ "$run_failed" = 1 ]; then
    echo "FAIL wine: the Windows build's run with the FAT32 image"
    failed=1
  elif [ "$(sed -n 2p <<<"$report")" = "Volume Name: ${label_of[vfat]}" ] &&
    [ "$(sed -n 3p <<<"$report")" = "Serial Number: $((16#$fat_id))" ] &&
    [ "$(sed -n 4p <<<"$report")" = "File System Name: FAT32" ]; then
    echo "ok wine: the FAT32 image's label and serial ($((16#$fat_id))) are the booted kernels'"
  else
    echo "FAIL wine: the Windows build reports otherwise for the FAT32 image (${label_of[vfat]}, $((16#$fat_id)) expected)"
    failed=1
  fi
  # exFAT, where Wine reads it: the label and serial the image was made
  # with, which the booted kernels give as root in the rescue chroot.
  exfat_label=${label_of[exfat]}
  exfat_serial=$((16#$exfat_id))
  run_failed=0
  report=$(wine_report "$work/images/exfat.img") || run_failed=1
  sed 's/^/    /' <<<"$report"
  if [ "$run_failed" = 1 ]; then
    echo "FAIL wine: the Windows build's run with the exFAT image"
    failed=1
  elif [ "$(sed -n 4p <<<"$report")" != "File System Name: exFAT" ]; then
    echo "skip wine exFAT: Wine does not read exFAT ($(sed -n 4p <<<"$report")), so the exFAT image is not compared"
  elif [ "$(sed -n 2p <<<"$report")" = "Volume Name: $exfat_label" ] &&
    [ "$(sed -n 3p <<<"$report")" = "Serial Number: $exfat_serial" ]; then
    echo "ok wine: the exFAT image's label and serial ($exfat_serial) are the booted kernels'"
  else
    echo "FAIL wine: the Windows build reports otherwise for the exFAT image ($exfat_label, $exfat_serial expected)"
    failed=1
  fi
  return $failed
}
if [ "$with_wine" = 1 ]; then
  wine_serial || failed=1
fi
# The volumes each board copied, which no later run reuses.
rm -rf "$work/images" "$work/udev"
exit $failed
