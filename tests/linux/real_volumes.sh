#!/usr/bin/env bash
# The Linux query on real volumes, each value checked against what the kernel
# tells other tools (stat -f, findmnt), and the flag word against what the
# kernel did when each capability was tried on the volume (TRY-ABILITIES,
# tests/linux/try_abilities.c): the root, a tmpfs, and, as root with loop
# devices, fresh ext2, ext4, xfs, btrfs, ntfs-3g, squashfs and overlay
# volumes with and without the features the word tells. Under an emulator,
# only the root: its label may be empty there, since emulators refuse ioctls
# they do not know, and the trials run under the same emulator.
#   real_volumes.sh PROBE VOLREPORT WIDE-TEXT TRY-ABILITIES [EMULATOR...]
# WIDE-TEXT (tests/wide_text.cpp, of VOLREPORT's link) writes a label as the
# report's C library does.
set -u
args=("$@")
probe=$(readlink -f "$1")
volreport=$(readlink -f "$2")
wide_text=$(readlink -f "$3")
try_abilities=$(readlink -f "$4")
shift 4
emulator=("$@")

# As root, work in a private mount namespace: whatever happens, the mounts
# made here go when it ends.
if [ "$(id -u)" = 0 ] && [ -z "${VOLREPORT_IN_NAMESPACE:-}" ] &&
  unshare -m --propagation private true 2>/dev/null; then
  VOLREPORT_IN_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "${args[@]}"
fi

failed=0
checked=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
work=$(mktemp -d)
trap 'umount -q "$work"/mnt-* 2>/dev/null; rm -rf "$work"' EXIT

value() { sed -n "s/^$1=//p" <<<"$2"; }

# hold_word and untried_bits.
. "$(dirname "$0")/../abilities.sh"

# The serial as stat -f shows it: statvfs's f_fsid is its ID's high word.
stat_serial() {
  local id
  id=$(stat -f -c %i "$1")
  echo $(((16#$id >> 32) & 0xFFFFFFFF))
}

# The serial of a UUID as the test wrote it.
. "$(dirname "$0")/../uuid_serial.sh"
# XFS will not mount two volumes of one UUID at once: each run, and each of
# the tests that may run beside it, makes its own.
new_uuid() { cat /proc/sys/kernel/random/uuid; }
# A block device's number as the kernel encodes it into f_fsid.
device_number() {
  local dev
  dev=$(cat "/sys/class/block/${1#/dev/}/dev")
  local major=${dev%:*} minor=${dev#*:}
  echo $(((minor & 0xff) | (major << 8) | ((minor & ~0xff) << 12)))
}

# check_volume NAME DIR LABEL [SERIAL [DEVICE [TRIAL-DIR]]]: LABEL is the
# expected label, or - for unknown; SERIAL the expected serial, stat -f's
# where empty; DEVICE the scratch volume's image or device, for the trials
# that work under the file system; TRIAL-DIR, on DIR's mount, where the
# trials may write, DIR where not given.
check_volume() {
  local name=$1 dir=$2 label=$3 expected_serial=${4:-} device=${5:-} trial_dir=${6:-$2}
  local out before=$failed
  out=$("${emulator[@]}" "$probe" "$dir")
  if [ -n "$(value error "$out")" ]; then
    fail "$name: the query failed with $(value error "$out")"
    return
  fi
  local fstype options namelen
  fstype=$(findmnt -n -o FSTYPE -T "$dir")
  options=$(findmnt -n -o VFS-OPTIONS,FS-OPTIONS -T "$dir")
  namelen=$(stat -f -c %l "$dir")
  local serial=$expected_serial
  [ -n "$serial" ] || serial=$(stat_serial "$dir")
  local flags trials="" disagreements
  flags=$(value flags "$out")
  if [ "$trial_dir" != - ]; then
    trials=$("${emulator[@]}" "$try_abilities" "$trial_dir" ${device:+"$device"}) ||
      fail "$name: try-abilities exited with status $?"
    # The trials leave the volume as they found it.
    [ -z "$(find "$trial_dir" -maxdepth 1 -name '.try-abilities-*')" ] ||
      fail "$name: try-abilities left its scratch directory"
  fi

  [ "$(value fsname "$out")" = "$fstype" ] || fail "$name: file system $(value fsname "$out"), findmnt says $fstype"
  [ "$(value maxlen "$out")" = "$namelen" ] || fail "$name: component length $(value maxlen "$out"), stat -f says $namelen"
  [ "$(value serial "$out")" = "$serial" ] || fail "$name: serial $(value serial "$out"), expected $serial"
  if [ "$trial_dir" != - ]; then
    if ! disagreements=$(hold_word "$flags" "$trials"); then
      fail "$name: flag word $flags ($fstype, $options), against the trials:"
      sed 's/^/    /' <<<"$disagreements"
    fi
    untried_bits "$trials" | sed "s/^/note: $name: not proved: /"
  fi
  if [ "$label" != - ] && [ "$(value label "$out")" != "$label" ]; then
    [ ${#emulator[@]} -gt 0 ] && [ -z "$(value label "$out")" ] ||
      fail "$name: label '$(value label "$out")', expected '$label'"
  fi
  local direct table
  direct=$(value statmount "$out")
  table=$(value mountinfo "$out")
  [ "$table" = "$fstype" ] || fail "$name: the mount table gives $table"
  case $direct in
    "Function not implemented" | "Operation not permitted") echo "note: $name: statmount refused here ($direct)" ;;
    # A FUSE mount with no subtype: statmount tells none, so the table names it.
    "No data available") [[ $fstype == fuse* ]] || fail "$name: statmount gives $direct" ;;
    *) [ "$direct" = "$fstype" ] || fail "$name: statmount gives $direct" ;;
  esac
  checked=$((checked + 1))
  [ "$failed" = "$before" ] && echo "ok $name: $fstype, label '$(value label "$out")', serial $serial, $flags"
}

# The root, and the label its device carries when that can be read; then the
# program itself, which reports the same root.
check_root() {
  local root_label=- root_source root_serial=""
  root_source=$(findmnt -n -o SOURCE -T /)
  if [ "$(id -u)" = 0 ] && [ -b "$root_source" ] && command -v blkid >/dev/null; then
    root_label=$(blkid -s LABEL -o value "$root_source")
  elif [ -b "$root_source" ]; then
    echo "skip root's label: blkid reads it off $root_source only as root"
  fi
  # An XFS root (the stock root of many systems): its serial is its UUID's,
  # which blkid reads off the device where it may; stat -f gives the device's.
  if [ "$(findmnt -n -o FSTYPE -T /)" = xfs ]; then
    [ "$root_label" != - ] && root_serial=$(blkid -s UUID -o value "$root_source")
    if [ -z "$root_serial" ] || [ ${#emulator[@]} -gt 0 ]; then
      echo "skip root: an XFS root whose UUID this test cannot read here"
      return
    fi
    root_serial=$(uuid_serial "$root_serial")
  fi
  # The trials write, so they go on the root volume only into a directory of
  # the test's own there.
  local trial_dir="" candidate
  for candidate in "$work" /var/tmp /tmp; do
    if [ -d "$candidate" ] && [ "$(stat -c %m "$candidate")" = / ] &&
      trial_dir=$(mktemp -d "$candidate/root-trials.XXXXXX"); then
      break
    fi
  done
  if [ -z "$trial_dir" ]; then
    echo "skip root's flag word: no directory of the test's own on the root's mount"
    trial_dir=-
  fi
  check_volume root / "$root_label" "$root_serial" "" "$trial_dir"
  [ "$trial_dir" != - ] && rmdir "$trial_dir"

  local report expected
  report=$("${emulator[@]}" "$volreport")
  expected=$("${emulator[@]}" "$probe" /)
  [ "$(sed -n 2p <<<"$report")" = "Volume Name: $(value label "$expected" | "${emulator[@]}" "$wide_text")" ] || fail "volreport: label line"
  [ "$(sed -n 3p <<<"$report")" = "Serial Number: ${root_serial:-$(stat_serial /)}" ] || fail "volreport: serial differs from stat -f /"
  [ "$(sed -n 4p <<<"$report")" = "File System Name: $(findmnt -n -o FSTYPE /)" ] || fail "volreport: file system differs from findmnt /"
  [ "$(sed -n 5p <<<"$report")" = "Max Component Length: $(stat -f -c %l /)" ] || fail "volreport: component length differs from stat -f /"
  [ "$(sed -n 6p <<<"$report")" = "File system flags: 0X$(value flags "$expected" | cut -c3-)" ] || fail "volreport: flag word"
  echo "$report"
}
# In a chroot the mount that holds / may be out of sight, of findmnt and of
# the mount table alike.
if [ -n "$(findmnt -n -o TARGET -T /)" ]; then
  check_root
else
  echo "skip root: no mount at / in sight (a chroot?)"
fi
if [ ${#emulator[@]} -gt 0 ]; then
  echo "$checked volumes checked under ${emulator[0]##*/}, $failed failures"
  [ "$failed" = 0 ]
  exit
fi

# A tmpfs: no label support, so an empty label. Room for the trials' 4 MiB.
if [ "$(id -u)" = 0 ]; then
  mkdir "$work/mnt-tmpfs" && mount -t tmpfs -o size=16m volreport-tmpfs "$work/mnt-tmpfs" &&
    check_volume tmpfs "$work/mnt-tmpfs" ""
  mkdir "$work/mnt-tmpfs-ro" && mount -t tmpfs -o ro,size=1m volreport-tmpfs "$work/mnt-tmpfs-ro" &&
    check_volume tmpfs-read-only "$work/mnt-tmpfs-ro" ""
  # ramfs keeps no identity: its f_fsid is its anonymous device's number,
  # which is never the serial. (Its word is not held here.)
  mkdir "$work/mnt-ramfs" && mount -t ramfs volreport-ramfs "$work/mnt-ramfs" &&
    check_volume ramfs "$work/mnt-ramfs" "" 0 "" -
  # Overlay on tmpfs, and with file handles that outlive the mount
  # (nfs_export, which takes the index).
  parts=$work/mnt-overlay-parts
  mkdir "$parts" "$work/mnt-overlay" "$work/mnt-overlay-export" &&
    mount -t tmpfs -o size=32m volreport-overlay "$parts" &&
    mkdir "$parts"/{lower,upper,work,upper-export,work-export} || fail "overlay: no tmpfs for its layers"
  for export in "" -export; do
    if mount -t overlay -o "lowerdir=$parts/lower,upperdir=$parts/upper$export,workdir=$parts/work$export${export:+,index=on,nfs_export=on}" \
      volreport-overlay "$work/mnt-overlay$export"; then
      check_volume "overlay${export:+-nfs-export}" "$work/mnt-overlay$export" ""
      umount "$work/mnt-overlay$export"
    else
      fail "overlay${export:+-nfs-export}: the mount failed"
    fi
  done
  umount "$parts"
elif [ "$(findmnt -n -o FSTYPE -T /dev/shm 2>/dev/null)" = tmpfs ]; then
  check_volume tmpfs /dev/shm ""
else
  echo "skip tmpfs: not root and no tmpfs at /dev/shm"
fi

# Loop-mounted images with labels, one of them not ASCII, one read-only.
# The serial of a volume made with a UUID is that UUID's, folded as the
# program documents (ext2 and ext4 fold it into f_fsid so themselves; XFS
# gives the device's number there), never stat -f's.
# The image is the trials' DEVICE: they flip a byte of their own file in it.
image() { # image NAME "MKFS [OPTION...]" SIZE LABEL MOUNT-OPTIONS [LABEL-AS-REPORTED [UUID]]
  local name=$1 mkfs_options=($2) size=$3 label=$4 opts=$5 reported=${6:-$4} uuid=${7:-}
  local mkfs=${mkfs_options[0]} uuid_option=() serial=""
  mkfs_options=("${mkfs_options[@]:1}")
  if [ -n "$uuid" ]; then
    serial=$(uuid_serial "$uuid")
    case $mkfs in mkfs.xfs) uuid_option=(-m "uuid=$uuid") ;; *) uuid_option=(-U "$uuid") ;; esac
  fi
  if ! command -v "$mkfs" >/dev/null; then
    fail "$name: $mkfs is missing (scripts/setup installs it)"
    return
  fi
  truncate -s "$size" "$work/$name.img"
  case $mkfs in
    mkfs.xfs | mkfs.btrfs) "$mkfs" -q -f -L "$label" "${uuid_option[@]}" "${mkfs_options[@]}" "$work/$name.img" >/dev/null ;;
    *) "$mkfs" -q -F -L "$label" "${uuid_option[@]}" "${mkfs_options[@]}" "$work/$name.img" >/dev/null ;;
  esac || { fail "$name: $mkfs failed"; return; }
  # blkid reads the label off the image itself, apart from the kernel.
  [ "$(blkid -s LABEL -o value "$work/$name.img")" = "$label" ] || fail "$name: blkid does not read the label mkfs was given"
  mkdir "$work/mnt-$name"
  if ! mount -o "loop,$opts" "$work/$name.img" "$work/mnt-$name" 2>"$work/mount.err"; then
    local why
    if grep -q 'unknown filesystem type' "$work/mount.err"; then
      echo "skip $name: this kernel has no driver for it"
    elif [[ " ${mkfs_options[*]} " == *" quota "* ]] &&
      why=$(dmesg 2>/dev/null | tail -n 20 | grep -m1 -o 'not built with CONFIG_QUOTA.*'); then
      echo "skip $name: this kernel mounts no ext4 with quotas (its log: $why)"
    else
      fail "$name: mount failed: $(cat "$work/mount.err")"
    fi
    return
  fi
  check_volume "$name" "$work/mnt-$name" "$reported" "$serial" "$work/$name.img"
  umount "$work/mnt-$name" && rm -f "$work/$name.img"
}
if [ "$(id -u)" != 0 ]; then
  echo "skip loop images: they need root"
elif ! losetup -f >/dev/null 2>&1; then
  echo "skip loop images: no free loop device here"
else
  image ext2-read-only mkfs.ext2 16M plain-ext2 ro plain-ext2 "$(new_uuid)"
  image ext4-non-ascii mkfs.ext4 32M "Données-€" rw "Données-€" "$(new_uuid)"
  image ext4-invalid-utf8 mkfs.ext4 32M $'bad\xffname' rw $'bad\xef\xbf\xbdname' "$(new_uuid)"
  image xfs mkfs.xfs 320M xfs_vol rw xfs_vol "$(new_uuid)"
  image btrfs mkfs.btrfs 320M "btrfs label" rw
  # The same file systems with and without what the word tells: encryption,
  # quotas, reflinks, compression, data checksums, ACLs.
  image ext4-encrypt "mkfs.ext4 -O encrypt" 32M ext4_crypt rw
  image ext4-quota "mkfs.ext4 -O quota" 32M ext4_quota rw
  image ext4-quota-usrquota "mkfs.ext4 -O quota" 32M ext4_quota usrquota
  image ext4-usrquota mkfs.ext4 32M ext4_usrquota usrquota
  image xfs-no-reflink "mkfs.xfs -m reflink=0" 320M xfs_noref rw xfs_noref "$(new_uuid)"
  image btrfs-zstd mkfs.btrfs 320M btrfs_zstd compress=zstd
  image btrfs-nodatasum mkfs.btrfs 320M btrfs_nosum nodatasum
  image btrfs-nodatacow mkfs.btrfs 320M btrfs_nocow nodatacow
  image btrfs-noacl mkfs.btrfs 320M btrfs_noacl noacl
fi

# probe_serial NAME LOOP EXPECTED: the serial of the XFS volume on LOOP, mounted
# for the probe and unmounted again; never the device's number.
probe_serial() {
  local name=$1 loop=$2 expected=$3 dir=$work/mnt-$1
  mkdir -p "$dir"
  mount "$loop" "$dir" || { fail "$name: mount of $loop failed"; return; }
  check_volume "$name" "$dir" - "$expected"
  [ "$(value serial "$("$probe" "$dir")")" != "$(device_number "$loop")" ] ||
    fail "$name: the serial is $loop's device number"
  umount "$dir"
}
# XFS's f_fsid is its device's number: the serial must be the volume's UUID's,
# the same on another device, another with another volume on one device.
if [ "$(id -u)" = 0 ] && losetup -f >/dev/null 2>&1; then
  uuid_a=$(new_uuid)
  uuid_b=$(new_uuid)
  truncate -s 320M "$work/xfs-a.img" "$work/xfs-b.img" "$work/disk.img"
  mkfs.xfs -q -f -m uuid=$uuid_a -L vol_a "$work/xfs-a.img" >/dev/null &&
    mkfs.xfs -q -f -m uuid=$uuid_b -L vol_b "$work/xfs-b.img" >/dev/null || fail "xfs: mkfs.xfs -m uuid= failed"
  cp --sparse=always "$work/xfs-a.img" "$work/disk.img"
  loop_1=$(losetup -f --show "$work/disk.img") || fail "xfs: no loop device"
  loop_2=$(losetup -f --show "$work/xfs-a.img") || fail "xfs: no second loop device"
  if [ -n "${loop_1:-}" ] && [ -n "${loop_2:-}" ]; then
    probe_serial xfs-uuid-a "$loop_1" "$(uuid_serial $uuid_a)"
    probe_serial xfs-uuid-a-other-device "$loop_2" "$(uuid_serial $uuid_a)"
    # The other volume behind the same device, its cache dropped: the file
    # emptied in place (the device holds it open), then the image's data.
    fallocate --punch-hole --offset 0 --length 320MiB "$work/disk.img" &&
      dd if="$work/xfs-b.img" of="$work/disk.img" bs=1M conv=notrunc,sparse status=none &&
      blockdev --flushbufs "$loop_1" || fail "xfs: the second image not written"
    probe_serial xfs-uuid-b-same-device "$loop_1" "$(uuid_serial $uuid_b)"
  fi
  for loop in "${loop_1:-}" "${loop_2:-}"; do [ -n "$loop" ] && losetup -d "$loop"; done
  rm -f "$work/xfs-a.img" "$work/xfs-b.img" "$work/disk.img"

  # ntfs-3g (fuseblk: f_fsid 0): the low 32 bits of the NTFS serial, here
  # from the superblock (no udev runs here).
  if command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null; then
    truncate -s 16M "$work/ntfs.img"
    mkntfs -q -F -L ntfs_vol "$work/ntfs.img" >/dev/null 2>&1 &&
      ntfslabel --new-serial=0123456789ABCDEF "$work/ntfs.img" >/dev/null 2>&1 ||
      fail "ntfs-3g: mkntfs or ntfslabel failed"
    # The serial as the boot sector holds it, 8 bytes little-endian at 0x48.
    [ "$(od -A n -t x1 -j 72 -N 8 "$work/ntfs.img" | tr -d ' ')" = efcdab8967452301 ] ||
      fail "ntfs-3g: the boot sector does not hold the serial ntfslabel was given"
    if loop_n=$(losetup -f --show "$work/ntfs.img"); then
      mkdir -p "$work/mnt-ntfs"
      if ntfs-3g "$loop_n" "$work/mnt-ntfs"; then
        # ntfs-3g reads the loop device, through that device's cache: the
        # trials flip their byte there.
        check_volume ntfs-3g "$work/mnt-ntfs" ntfs_vol $((16#89ABCDEF)) "$loop_n"
        umount "$work/mnt-ntfs"
      else
        fail "ntfs-3g: the mount failed"
      fi
      losetup -d "$loop_n"
    else
      fail "ntfs-3g: no loop device"
    fi
  else
    fail "ntfs-3g: mkntfs or ntfs-3g is missing (scripts/setup installs ntfs-3g)"
  fi
fi

# Read-only images: only what needs no write is tried there.
if [ "$(id -u)" = 0 ] && losetup -f >/dev/null 2>&1; then
  mkdir -p "$work/tree/dir" && echo text >"$work/tree/dir/file"
  if mksquashfs "$work/tree" "$work/squashfs.img" -quiet -noappend >/dev/null; then
    mkdir "$work/mnt-squashfs" && mount -o loop,ro "$work/squashfs.img" "$work/mnt-squashfs" &&
      check_volume squashfs "$work/mnt-squashfs" "" 0
  else
    fail "squashfs: mksquashfs failed (scripts/setup installs squashfs-tools)"
  fi
fi

# A root that is not there.
out=$("$probe" "$work/no-such-root")
[ "$(value error "$out")" = 3 ] || fail "missing root: $out"

echo "$checked volumes checked, $failed failures"
[ "$failed" = 0 ]
