#!/usr/bin/env bash
# The Linux query on real volumes, each value held to what the test made the
# volume with (the type it mounted, mkfs's label and UUID) or to what the
# kernel did when it was tried: the component length by a name of that many
# bytes made and one more refused, the flag word by each capability tried on
# the volume (TRY-ABILITIES, tests/linux/try_abilities.c), each row's trials
# deciding the bits its floor names. The root, a tmpfs, and, as root with
# loop devices, fresh ext2, ext4, xfs, btrfs, ntfs-3g, squashfs, erofs and
# overlay volumes with and without the features the word tells. Under an emulator,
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
# Whether the running kernel is this release or later.
kernel_since() { [ "$(printf '%s\n' "$1" "$(uname -r)" | sort -V | head -1)" = "$1" ]; }

# The type each mount of the test's own was made with (mount -t), by its
# directory: the name the report must give.
declare -A made_type
mount_as() { # mount_as TYPE OPTIONS SOURCE DIR
  mount -t "$1" -o "$2" "$3" "$4" && made_type[$4]=$1
}

# floor NAME: the bits of the word that NAME's trials may leave undecided,
# and why; each other bit the program may set must be proved or refuted
# there, or the row fails. What a floor lets go is said in a skip line.
read_only_bits=$((0x00000010 | 0x00000020 | 0x00000400 | 0x00008000 | 0x00020000 | 0x04000000 | 0x08000000))
floor() {
  local bits why
  read -r bits why <<<"$(own_floor "$1")"
  # qemu-user passes on no ioctl it does not know (fscrypt's among them) and
  # maps nothing MAP_SYNC: what it cannot pass is not the kernel's answer.
  if [ ${#emulator[@]} -gt 0 ]; then
    bits=$((bits | 0x00020000 | 0x20000000))
    why="${why:+$why; }under ${emulator[0]##*/}, the fscrypt policy and MAP_SYNC cannot be tried"
  fi
  echo "$bits $why"
}
own_floor() {
  case $1 in
    root) echo "0x04000000 the root's device holds data: no byte is flipped in it" ;;
    tmpfs | tmpfs-casefold) echo "0x04000000 a tmpfs has no medium under it to flip a byte in" ;;
    tmpfs-read-only | ext2-read-only | squashfs | btrfs-subvolume-snap-ro)
      echo "$read_only_bits a read-only volume: these are tried by writing, and its fixture shows none of them" ;;
    erofs) echo "$((read_only_bits | 0x40)) a read-only volume: these are tried by writing, and mkfs.erofs writes a plain file's zeros whole" ;;
    btrfs-zstd) echo "0x00008000 compress= compresses text nobody asked to, which refutes nothing" ;;
    ntfs-3g) echo "0x00020000 ntfs-3g answers an fscrypt policy with EINVAL, which neither takes nor refuses it" ;;
    lowntfs-3g-ignore-case)
      echo "$((0x00000004 | 0x00020000)) lowntfs-3g refuses a name of 128 x U+03A9 (ENAMETOOLONG) and answers an fscrypt policy with EINVAL" ;;
    *) echo "0" ;;
  esac
}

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
  # The type the test mounted; the root's, which the test did not make, as
  # libmount reads the mount table.
  local fstype=${made_type[$dir]:-} options
  if [ -z "$fstype" ]; then
    [[ $dir != "$work"/* ]] || fail "$name: the test did not say what type it mounted"
    fstype=$(findmnt -n -o FSTYPE -T "$dir")
  fi
  options=$(findmnt -n -o VFS-OPTIONS,FS-OPTIONS -T "$dir")
  # With no UUID of the test's, f_fsid is the serial's only source (tmpfs,
  # overlay, squashfs's 0): stat -f reads it apart from the program.
  local serial=$expected_serial
  [ -n "$serial" ] || serial=$(stat_serial "$dir")
  local flags trials="" disagreements floor_bits floor_why
  flags=$(value flags "$out")
  if [ "$trial_dir" != - ]; then
    trials=$("${emulator[@]}" "$try_abilities" "$trial_dir" ${device:+"$device"}) ||
      fail "$name: try-abilities exited with status $?"
    # The trials leave the volume as they found it.
    [ -z "$(find "$trial_dir" -maxdepth 1 -name '.try-abilities-*')" ] ||
      fail "$name: try-abilities left its scratch directory"
  fi

  [ "$(value fsname "$out")" = "$fstype" ] || fail "$name: file system $(value fsname "$out"), mounted as $fstype"
  [ "$(value serial "$out")" = "$serial" ] || fail "$name: serial $(value serial "$out"), expected $serial"
  if [ "$trial_dir" != - ]; then
    local length status=0
    length=$(name_length_trial "$trial_dir" "$(value maxlen "$out")") || status=$?
    case $status in
      0) ;;
      2) echo "skip $name: component length $(value maxlen "$out") not tried: $length" ;;
      *) fail "$name: component length $(value maxlen "$out"), but $length" ;;
    esac
    if ! disagreements=$(hold_word "$flags" "$trials"); then
      fail "$name: flag word $flags ($fstype, $options), against the trials:"
      sed 's/^/    /' <<<"$disagreements"
    fi
    read -r floor_bits floor_why <<<"$(floor "$name")"
    if ! disagreements=$(undecided_bits "$trials" $((abilities_answered & ~floor_bits))); then
      fail "$name: its trials leave bits undecided that its floor holds them to:"
      sed 's/^/    /' <<<"$disagreements"
    fi
    disagreements=$(undecided_bits "$trials" $((floor_bits)) | cut -d ' ' -f 1 | tr '\n' ' ')
    [ -z "$disagreements" ] || echo "skip $name: bits not proved: ${disagreements% } ($floor_why)"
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
    # A FUSE mount with no subtype, where the kernel does not say it knows
    # subtypes (before 6.15): statmount tells none, so the table names it.
    "No data available")
      [[ $fstype == fuse* ]] && ! kernel_since 6.15 || fail "$name: statmount gives $direct" ;;
    *) [ "$direct" = "$fstype" ] || fail "$name: statmount gives $direct" ;;
  esac
  checked=$((checked + 1))
  [ "$failed" = "$before" ] && echo "ok $name: $fstype, label '$(value label "$out")', serial $serial, length $(value maxlen "$out"), $flags"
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

  # The program's whole report, and its status: the probe's values, which
  # the rows above hold, each line in its place, and nothing more.
  local report expected status=0 wanted
  report=$("${emulator[@]}" "$volreport"; echo "status $?")
  expected=$("${emulator[@]}" "$probe" /)
  wanted="GetVolumeInformation() should be fine!
Volume Name: $(value label "$expected" | "${emulator[@]}" "$wide_text")
Serial Number: ${root_serial:-$(stat_serial /)}
File System Name: $(value fsname "$expected")
Max Component Length: $(value maxlen "$expected")
File system flags: 0X$(value flags "$expected" | cut -c3-)
status 0"
  if [ "$report" != "$wanted" ]; then
    fail "volreport: its report of / is not the probe's, expected then got:"
    sed 's/^/    /' <<<"$wanted"
    sed 's/^/    /' <<<"$report"
  fi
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
  mkdir "$work/mnt-tmpfs" && mount_as tmpfs size=16m volreport-tmpfs "$work/mnt-tmpfs" &&
    check_volume tmpfs "$work/mnt-tmpfs" ""
  # Read-only, with what it holds made first: the fixture its trials read.
  dir=$work/mnt-tmpfs-ro
  mkdir "$dir" && mount_as tmpfs size=1m volreport-tmpfs "$dir" &&
    { "$try_abilities" --fixture "$dir" || fail "tmpfs-read-only: its fixture is not whole"; } &&
    mount -o remount,ro "$dir" && check_volume tmpfs-read-only "$dir" ""
  # Casefolded from its root (6.13), where this kernel's tmpfs takes it.
  dir=$work/mnt-tmpfs-casefold
  mkdir "$dir"
  if mount_as tmpfs size=16m,casefold volreport-tmpfs "$dir" 2>"$work/mount.err"; then
    chattr +F "$dir" && check_volume tmpfs-casefold "$dir" ""
  else
    echo "skip tmpfs-casefold: this kernel's tmpfs takes no casefold ($(dmesg 2>/dev/null | grep -o 'tmpfs: .*CONFIG_UNICODE.*' | tail -n 1 || cat "$work/mount.err"))"
  fi
  # ramfs keeps no identity: its f_fsid is its anonymous device's number,
  # which is never the serial. (Its word is not held here.)
  mkdir "$work/mnt-ramfs" && mount_as ramfs defaults volreport-ramfs "$work/mnt-ramfs" &&
    check_volume ramfs "$work/mnt-ramfs" "" 0 "" -
  # Overlay on an ext4 volume of its own, which the integrity trial flips a
  # byte in, and with file handles that outlive the mount (nfs_export, which
  # takes the index).
  parts=$work/mnt-overlay-parts
  truncate -s 64M "$work/overlay-parts.img"
  mkdir "$parts" "$work/mnt-overlay" "$work/mnt-overlay-export" &&
    mkfs.ext4 -q -F "$work/overlay-parts.img" && mount -t ext4 -o loop "$work/overlay-parts.img" "$parts" &&
    mkdir "$parts"/{lower,upper,work,upper-export,work-export} || fail "overlay: no volume for its layers"
  for export in "" -export; do
    if mount_as overlay "lowerdir=$parts/lower,upperdir=$parts/upper$export,workdir=$parts/work$export${export:+,index=on,nfs_export=on}" \
      volreport-overlay "$work/mnt-overlay$export"; then
      check_volume "overlay${export:+-nfs-export}" "$work/mnt-overlay$export" "" "" "$work/overlay-parts.img"
      umount "$work/mnt-overlay$export"
    else
      fail "overlay${export:+-nfs-export}: the mount failed"
    fi
  done
  umount "$parts" && rm -f "$work/overlay-parts.img"
elif [ "$(findmnt -n -o FSTYPE -T /dev/shm 2>/dev/null)" = tmpfs ]; then
  check_volume tmpfs /dev/shm ""
else
  echo "skip tmpfs: not root and no tmpfs at /dev/shm"
fi

# FUSE names around the 260 bytes the report prints whole (bindfs's
# subtype, after "fuse."): findmnt's up to there, the kernel's type past it.
if [ "$(id -u)" = 0 ] && command -v bindfs >/dev/null; then
  mkdir "$work/bindfs-source" "$work/mnt-bindfs"
  for letters in 251 255 256 3000; do
    subtype=$(printf "%${letters}s" "" | tr ' ' s)
    if ! bindfs -o "subtype=$subtype" "$work/bindfs-source" "$work/mnt-bindfs"; then
      fail "bindfs-subtype-$letters: the mount failed"
      continue
    fi
    want=$(findmnt -n -o FSTYPE -T "$work/mnt-bindfs")
    [ "$want" = "fuse.$subtype" ] || fail "bindfs-subtype-$letters: findmnt says ${want:0:40}..."
    [ "$letters" -le 255 ] || want=fuse
    out=$("$probe" "$work/mnt-bindfs")
    if [ "$(value fsname "$out")" = "$want" ] && [ "$(value mountinfo "$out")" = "$want" ]; then
      echo "ok bindfs-subtype-$letters: ${#want} bytes"
    else
      fail "bindfs-subtype-$letters: named $(value fsname "$out" | cut -c1-40)... ($(value fsname "$out" | wc -c) bytes), expected ${#want}"
    fi
    umount "$work/mnt-bindfs"
  done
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
    # The top level's subvolume id is 5, always.
    [ "$mkfs" = mkfs.btrfs ] && serial=$(btrfs_serial "$uuid" 5)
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
  # The type as mkfs names it; read-only, the volume is mounted writable
  # first to hold the fixture its trials read, then again read-only.
  local type=${mkfs#mkfs.} read_only=""
  [[ ,$opts, == *,ro,* ]] && read_only=1 opts=${opts/ro/rw}
  if ! mount_as "$type" "loop,$opts" "$work/$name.img" "$work/mnt-$name" 2>"$work/mount.err"; then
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
  if [ -n "$read_only" ]; then
    "$try_abilities" --fixture "$work/mnt-$name" || fail "$name: its fixture is not whole"
    mount -o remount,ro "$work/mnt-$name" || fail "$name: not remounted read-only"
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
  image btrfs mkfs.btrfs 320M "btrfs label" rw "btrfs label" "$(new_uuid)"
  # The same file systems with and without what the word tells: encryption,
  # quotas, reflinks, compression, data checksums, ACLs.
  image ext4-encrypt "mkfs.ext4 -O encrypt" 32M ext4_crypt rw
  image ext4-quota "mkfs.ext4 -O quota" 32M ext4_quota rw
  image ext4-quota-usrquota "mkfs.ext4 -O quota" 32M ext4_quota usrquota
  image ext4-usrquota mkfs.ext4 32M ext4_usrquota usrquota
  image xfs-no-reflink "mkfs.xfs -m reflink=0" 320M xfs_noref rw xfs_noref "$(new_uuid)"
  image btrfs-zstd mkfs.btrfs 320M btrfs_zstd compress=zstd btrfs_zstd "$(new_uuid)"
  image btrfs-nodatasum mkfs.btrfs 320M btrfs_nosum nodatasum btrfs_nosum "$(new_uuid)"
  image btrfs-nodatacow mkfs.btrfs 320M btrfs_nocow nodatacow btrfs_nocow "$(new_uuid)"
  image btrfs-noacl mkfs.btrfs 320M btrfs_noacl noacl btrfs_noacl "$(new_uuid)"
fi

# Btrfs subvolumes as mounts of their own: one whose path is some 1,000
# bytes (the options the word needs beside it), and a read-only snapshot,
# which refuses every write though its volume is writable.
if [ "$(id -u)" = 0 ] && losetup -f >/dev/null 2>&1; then
  truncate -s 320M "$work/btrfs-sub.img"
  uuid=$(new_uuid)
  long=$(for _ in 1 2 3 4; do printf '/%250s' '' | tr ' ' d; done)
  mkfs.btrfs -q -f -L btrfs_sub -U "$uuid" "$work/btrfs-sub.img" >/dev/null && mkdir "$work/mnt-btrfs-top" &&
    mount -o loop "$work/btrfs-sub.img" "$work/mnt-btrfs-top" && mkdir -p "$work/mnt-btrfs-top${long%/*}" &&
    btrfs -q subvolume create "$work/mnt-btrfs-top$long" >/dev/null &&
    "$try_abilities" --fixture "$work/mnt-btrfs-top" &&
    btrfs -q subvolume snapshot -r "$work/mnt-btrfs-top" "$work/mnt-btrfs-top/snap-ro" >/dev/null &&
    umount "$work/mnt-btrfs-top" || fail "btrfs subvolumes: mkfs.btrfs, mount or btrfs subvolume failed"
  for sub in long snap-ro; do
    subvol=$long
    [ $sub = long ] || subvol=$sub
    mkdir "$work/mnt-btrfs-$sub"
    # The kernel's new mount API takes no option value past 256 bytes
    # (fsconfig), which mount(8) uses from util-linux 2.39: mount(2) takes it.
    if LIBMOUNT_FORCE_MOUNT2=always mount_as btrfs "loop,subvol=$subvol" "$work/btrfs-sub.img" "$work/mnt-btrfs-$sub"; then
      # The subvolumes' ids (256, 257) fold into the second word alone.
      check_volume "btrfs-subvolume-$sub" "$work/mnt-btrfs-$sub" btrfs_sub "$(btrfs_serial "$uuid" 256)" "$work/btrfs-sub.img"
      umount "$work/mnt-btrfs-$sub"
    else
      fail "btrfs-subvolume-$sub: the mount failed"
    fi
  done
  rm -f "$work/btrfs-sub.img"
fi

# probe_serial NAME LOOP IMAGE EXPECTED: the serial of the XFS volume on LOOP
# (IMAGE's, which the trials write to: the kernel lets no one write a mounted
# device), mounted for the probe and unmounted again; never the device's number.
probe_serial() {
  local name=$1 loop=$2 image=$3 expected=$4 dir=$work/mnt-$1
  mkdir -p "$dir"
  mount_as xfs defaults "$loop" "$dir" || { fail "$name: mount of $loop failed"; return; }
  check_volume "$name" "$dir" - "$expected" "$image"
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
    probe_serial xfs-uuid-a "$loop_1" "$work/disk.img" "$(uuid_serial $uuid_a)"
    probe_serial xfs-uuid-a-other-device "$loop_2" "$work/xfs-a.img" "$(uuid_serial $uuid_a)"
    # The other volume behind the same device, its cache dropped: the file
    # emptied in place (the device holds it open), then the image's data.
    fallocate --punch-hole --offset 0 --length 320MiB "$work/disk.img" &&
      dd if="$work/xfs-b.img" of="$work/disk.img" bs=1M conv=notrunc,sparse status=none &&
      blockdev --flushbufs "$loop_1" || fail "xfs: the second image not written"
    probe_serial xfs-uuid-b-same-device "$loop_1" "$work/disk.img" "$(uuid_serial $uuid_b)"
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
      # On a block device ntfs-3g mounts as FUSE's fuseblk.
      if ntfs-3g "$loop_n" "$work/mnt-ntfs" && made_type[$work/mnt-ntfs]=fuseblk; then
        # ntfs-3g reads the loop device, through that device's cache: the
        # trials flip their byte there.
        check_volume ntfs-3g "$work/mnt-ntfs" ntfs_vol $((16#89ABCDEF)) "$loop_n"
        umount "$work/mnt-ntfs"
      else
        fail "ntfs-3g: the mount failed"
      fi
      # The same volume found whatever the case of a name.
      if lowntfs-3g -o ignore_case "$loop_n" "$work/mnt-ntfs"; then
        check_volume lowntfs-3g-ignore-case "$work/mnt-ntfs" ntfs_vol $((16#89ABCDEF)) "$loop_n"
        umount "$work/mnt-ntfs"
      else
        fail "lowntfs-3g-ignore-case: the mount failed"
      fi
      losetup -d "$loop_n"
    else
      fail "ntfs-3g: no loop device"
    fi
  else
    fail "ntfs-3g: mkntfs or ntfs-3g is missing (scripts/setup installs ntfs-3g)"
  fi
fi

# Read-only images, made of a tree that holds the trials' fixture; squashfs
# takes a name of 256 bytes, which no tree here can hold, so mksquashfs is
# told to make one. Debian 12's mkfs.erofs fails on a name of 255 bytes: its
# fixture's names are left out there, and its length is not tried.
if [ "$(id -u)" = 0 ] && losetup -f >/dev/null 2>&1; then
  mkdir -p "$work/tree/dir" && echo text >"$work/tree/dir/file"
  "$try_abilities" --fixture "$work/tree" || fail "read-only images: the fixture is not whole"
  long_name=.vr-fixture/names/$(printf '%256s' '' | tr ' ' L)
  # (It says it leaves the ACL out, which the trials then see.)
  if mksquashfs "$work/tree" "$work/squashfs.img" -quiet -noappend -p "$long_name d 755 0 0" >/dev/null 2>"$work/mksquashfs.err" ||
    ! cat "$work/mksquashfs.err"; then
    mkdir "$work/mnt-squashfs" && mount_as squashfs loop,ro "$work/squashfs.img" "$work/mnt-squashfs" &&
      check_volume squashfs "$work/mnt-squashfs" "" 0 "$work/squashfs.img"
  else
    fail "squashfs: mksquashfs failed (scripts/setup installs squashfs-tools)"
  fi
  erofs_uuid=$(new_uuid)
  erofs_names=()
  mkfs.erofs --quiet "$work/erofs-probe.img" "$work/tree" >/dev/null 2>&1 ||
    erofs_names=("--exclude-regex=^\.vr-fixture/names/")
  if mkfs.erofs --quiet -U "$erofs_uuid" "${erofs_names[@]}" "$work/erofs.img" "$work/tree" >/dev/null; then
    # erofs folds a UUID into f_fsid as ext4 does.
    mkdir "$work/mnt-erofs" && mount_as erofs loop,ro "$work/erofs.img" "$work/mnt-erofs" &&
      check_volume erofs "$work/mnt-erofs" "" "$(uuid_serial "$erofs_uuid")" "$work/erofs.img"
  else
    fail "erofs: mkfs.erofs failed (scripts/setup installs erofs-utils)"
  fi
  rm -f "$work/erofs-probe.img"
fi

# A root that is not there.
out=$("$probe" "$work/no-such-root")
[ "$(value error "$out")" = 3 ] || fail "missing root: $out"

echo "$checked volumes checked, $failed failures"
[ "$failed" = 0 ]
