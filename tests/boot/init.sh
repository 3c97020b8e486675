#!/bin/busybox sh
# The init of a booted test kernel: loads the modules, mounts the labelled
# volumes, runs every program in every case and checks each report against
# what the kernel itself says there (busybox stat -f, /proc/mounts, the label
# given to mkfs, how it finds and keeps the case of a name made there, and
# which direct answers it gives in that case, as kernel-answers finds). Lines
# for the host start with "@@ "; then it powers off.
# /boot.conf sets: modules, volumes (TYPE:LABEL ...), fat_id and exfat_id (hexadecimal),
# uuid_serials (TYPE:SERIAL ... of the volumes whose serial is their UUID's,
# from the UUID the host made them with),
# programs (the names under /bin of every program to run), superblock_programs
# (those of them that can read a superblock through libblkid). /udev/TYPE is
# udev's record of that volume, where the host's udev could make one.
/bin/busybox mkdir -p /proc /sys /dev /tmp /mnt /sbin /usr/bin /usr/sbin
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
. /boot.conf
# Some consoles still hold the kernel's last words on this line.
echo
say() { echo "@@ $*"; }
say "kernel $(uname -r) $(uname -m)"
for module in $modules; do modprobe "$module" 2>/dev/null || say "note: no module $module"; done

# Expected values, as the kernel's own tools see them.
high_word() { # the serial: f_fsid's first word, which stat -f prints first
  local id
  id=$(stat -f -c %i "$1")
  case ${#id} in
    9 | 1[0-6]) echo $((0x${id%????????})) ;;
    *) echo 0 ;;
  esac
}
# The name that only the magic number gives, where no mount table is in view.
magic_name() {
  case $1 in
    ext2 | ext3 | ext4) echo ext2/ext3/ext4 ;;
    vfat | msdos) echo msdos/vfat ;;
    rootfs) echo tmpfs ;;
    *) echo "$1" ;;
  esac
}
# The case bits of the writable file system at DIR, as this kernel treats a
# directory made there as root, into case_bits (what it showed into
# case_seen): 0x1 unless made as VrCase it is found as vRcASE, 0x2 if it is
# listed as made. Mixed case, as msdos lists its upper-case names in lower.
prove_case() { # prove_case DIR NAME
  local listed
  case_bits=0 case_seen=""
  if ! mkdir "$1/VrCase"; then
    failed=$((failed + 1))
    say "FAIL $2: VrCase could not be made, so its case bits are not known"
    return
  fi
  if [ -e "$1/vRcASE" ]; then
    case_seen="vRcASE found"
  else
    case_seen="vRcASE not found" case_bits=1
  fi
  listed=$(ls "$1" | grep -ix vrcase)
  [ "$listed" = VrCase ] && case_bits=$((case_bits | 2))
  case_seen="$case_seen, listed as $listed"
  rmdir "$1/VrCase"
  say "case $2: $case_seen"
}
# want DIR TYPE LABEL SERIAL: the report for the volume holding DIR, named TYPE,
# whose case bits are case_bits.
want() {
  local length flags=$case_bits
  length=$(stat -f -c %l "$1")
  case $2 in vfat | msdos | msdos/vfat | exfat) length=$((length / 6)) ;; esac
  # Known by its magic number alone, FAT is msdos or vfat, and the program
  # claims only the bits both have: none, msdos keeping no case.
  [ "$2" = msdos/vfat ] && flags=0
  case ",$(mount_options "$1")," in *,ro,*) flags=$((flags | 0x80000)) ;; esac
  printf 'GetVolumeInformation() should be fine!\nVolume Name: %s\nSerial Number: %s\n' "$3" "$4"
  printf 'File System Name: %s\nMax Component Length: %s\nFile system flags: 0X%08X\nstatus 0' \
    "$2" "$length" "$flags"
}
mount_type() { awk -v dir="$1" '$2 == dir { type = $3 } END { print type }' /proc/mounts; }
mount_options() { awk -v dir="$1" '$2 == dir { options = $4 } END { print options }' /proc/mounts; }

cases=0
failed=0
check() { # check NAME EXPECTED COMMAND...
  local name=$1 expected=$2 got want_flags got_flags
  shift 2
  got=$("$@" 2>&1; echo "status $?")
  cases=$((cases + 1))
  if [ "$got" = "$expected" ]; then
    say "ok $name"
  else
    failed=$((failed + 1))
    say "FAIL $name"
    # Where the flag words differ, what the kernel showed of case.
    want_flags=$(echo "$expected" | grep '^File system flags')
    got_flags=$(echo "$got" | grep '^File system flags')
    [ -n "$case_seen" ] && [ -n "$got_flags" ] && [ "$want_flags" != "$got_flags" ] &&
      say "  case on $(uname -r): $case_seen, so bits 0x$case_bits"
    echo "$expected" | sed 's/^/@@   want: /'
    echo "$got" | sed 's/^/@@   got:  /'
  fi
}

# The initramfs root itself, with /proc mounted.
root_type=$(mount_type /)
prove_case / initramfs-root
for program in $programs; do
  check "initramfs-root $program" "$(want / "$root_type" "" "$(high_word /)")" "/bin/$program"
done

# Each volume, found by its disk's serial (device names are not stable on
# every board); boot.conf gives its label as blkid read it on the host, up to
# the 256 bytes the label ioctl gives.
for volume in $volumes; do
  type=${volume%%:*}
  label=${volume#*:}
  device=""
  for try in 1 2 3 4 5 6 7 8 9 10; do
    for disk in /sys/block/vd*; do
      [ "$(cat "$disk/serial" 2>/dev/null)" = "vr-$type" ] && device=/dev/${disk##*/}
    done
    [ -n "$device" ] && break
    sleep 1
  done
  if [ -z "$device" ]; then
    failed=$((failed + 1))
    say "FAIL $type: no disk with the serial vr-$type among $(echo /dev/vd*)"
    continue
  fi
  dir=/mnt/$type
  mkdir -p "$dir"
  # The read-only ones hold the programs already.
  options=rw
  case $type in iso9660 | erofs | squashfs) options=ro ;; esac
  if ! mount -t "$type" -o "$options" "$device" "$dir"; then
    failed=$((failed + 1))
    say "FAIL $type: $device does not mount"
    dmesg | tail -n 3 | sed 's/^/@@   /'
    continue
  fi
  if [ "$options" = rw ]; then
    prove_case "$dir" "$type"
  else
    # Nothing can be made there: the bits the program's table gives these
    # (ISO 9660 with Rock Ridge, EROFS, squashfs).
    case_bits=3 case_seen=""
    say "case $type: read-only, so not proved; the table's bits 0x$case_bits"
  fi
  # The programs and their libraries at the volume's root and in a directory
  # below it.
  if [ "$options" = rw ]; then
    mkdir -p "$dir/below"
    for root in "$dir" "$dir/below"; do
      cp -r /tree/. "$root/" && mkdir -p "$root/proc"
    done
  fi
  # Every program as the disk gives it back must be the one copied: on the
  # s390x board (qemu 7.2's emulation) a program once in a while reads back
  # from a volume unlike what was written, and dies, which would read as the
  # program's fault. Read back from the disk itself, and copied again.
  # Checked against the host's sums of the tree: busybox's cmp reads a byte
  # at a time, which costs seconds a volume under emulation.
  for try in 1 2 3; do
    sync
    echo 3 >/proc/sys/vm/drop_caches
    bad=""
    for root in "$dir" "$dir/below"; do
      # A file not passed as OK is bad, so that no md5sum at all reads as all.
      passed=" $(cd "$root" && md5sum -c /tree.md5 2>/dev/null | sed -n 's/: OK$//p' | tr '\n' ' ')"
      for file in $(cd /tree && find . -type f); do
        case $passed in *" $file "*) ;; *) bad="$bad $root:${file#./}" ;; esac
      done
    done
    [ -z "$bad" ] && break
    say "note: $type: read back unlike the copy made:$bad"
    [ "$options" = rw ] || break
    for pair in $bad; do cp "/tree/${pair#*:}" "${pair%%:*}/${pair#*:}"; done
  done
  serial=$(high_word "$dir")
  [ "$type" = vfat ] && serial=$((0x$fat_id))
  # exFAT's own serial needs udev or the superblock, and so does the UUID of
  # a volume whose f_fsid is only its device's number, where the kernel
  # gives none (before 6.10, or UDF, ISO 9660): 0 without them.
  own_serial=$serial
  [ "$type" = exfat ] && own_serial=$((0x$exfat_id)) serial=0
  by_uuid=""
  for pair in $uuid_serials; do
    [ "${pair%%:*}" = "$type" ] && by_uuid=1 own_serial=${pair#*:} serial=0
  done
  # kernel_serial ANSWERS: the serial with neither udev nor the superblock.
  kernel_serial() {
    case "$by_uuid $1" in "1 "*uuid=yes*) echo "$own_serial" ;; *) echo "$serial" ;; esac
  }
  for where in top below; do
    root=$dir
    [ "$where" = below ] && root=$dir/below
    for proc in proc no-proc; do
      [ "$proc" = proc ] && mount -t proc proc "$root/proc"
      for user in root nobody; do
        ids=0:0
        [ "$user" = nobody ] && ids=65534:65534
        # What this kernel answers this user here decides what the programs
        # can know: the exact type from statmount or the mount table, else
        # only the magic number's names; the label from the ioctl, else none.
        answers=$(chroot-as "$ids" "$root" /bin/kernel-answers)
        say "answers $type $where $proc $user: $answers"
        name=$(magic_name "$type")
        case "$proc $answers" in "proc "* | *statmount=yes*) name=$(mount_type "$dir") ;; esac
        expected_label=""
        case $answers in *label=yes*) expected_label=$label ;; esac
        expected=$(want "$dir" "$name" "$expected_label" "$(kernel_serial "$answers")")
        for program in $programs; do
          check "$type $where $proc $user $program" "$expected" chroot-as "$ids" "$root" "/bin/$program"
        done
      done
      [ "$proc" = proc ] && umount "$root/proc"
    done
  done
  # A rescue chroot: /proc, /dev and /sys in it, and no udev. Where the
  # kernel gives no label (or UUID), root reads it off the superblock, with a
  # program that has libblkid; nobody may not open the device.
  [ "$options" = rw ] && for sub in proc dev sys; do mkdir -p "$dir/$sub"; done
  mount -t proc proc "$dir/proc" && mount -o bind /dev "$dir/dev" && mount -t sysfs sysfs "$dir/sys"
  for user in root nobody; do
    ids=0:0
    [ "$user" = nobody ] && ids=65534:65534
    answers=$(chroot-as "$ids" "$dir" /bin/kernel-answers)
    say "answers $type rescue $user: $answers"
    for program in $programs; do
      expected_label=""
      expected_serial=$(kernel_serial "$answers")
      case $answers in *label=yes*) expected_label=$label ;; esac
      if [ "$user" = root ]; then
        case " $superblock_programs " in
          *" $program "*) expected_label=$label expected_serial=$own_serial ;;
        esac
      fi
      expected=$(want "$dir" "$(mount_type "$dir")" "$expected_label" "$expected_serial")
      check "$type rescue $user $program" "$expected" chroot-as "$ids" "$dir" "/bin/$program"
    done
  done
  # udev's record of the volume where udev keeps it, on a tmpfs /run as a
  # system that runs udev has it (FAT could not even name the file): nobody
  # reads the label there (and exFAT's serial, and the UUID), with any program.
  if [ -f "/udev/$type" ] && [ "$options" = rw ]; then
    mkdir -p "$dir/run" && mount -t tmpfs run "$dir/run" && mkdir -p "$dir/run/udev/data" &&
      cp "/udev/$type" "$dir/run/udev/data/b$(cat "/sys/block/${device#/dev/}/dev")" ||
      { failed=$((failed + 1)); say "FAIL $type: udev's record could not be put in place"; }
    expected=$(want "$dir" "$(mount_type "$dir")" "$label" "$own_serial")
    for program in $programs; do
      check "$type udev nobody $program" "$expected" chroot-as 65534:65534 "$dir" "/bin/$program"
    done
    umount "$dir/run" && rmdir "$dir/run"
  fi
  umount "$dir/sys" "$dir/dev" "$dir/proc"
  say "$type: $(grep " $dir " /proc/mounts), serial $own_serial, f_fsid's $(high_word "$dir")"
  umount "$dir"
done

# A static program alone in an empty root, a tmpfs of its own.
mkdir -p /alone
mount -t tmpfs -o mode=755 alone /alone
prove_case /alone alone
for program in $programs; do
  case $program in *-static) ;; *) continue ;; esac
  rm -f /alone/*
  cp "/bin/$program" /alone/volreport
  expected=$(want /alone tmpfs "" "$(high_word /alone)")
  check "alone root $program" "$expected" chroot-as 0:0 /alone /volreport
  check "alone nobody $program" "$expected" chroot-as 65534:65534 /alone /volreport
done
umount /alone

say "summary $cases cases $failed failures"
sync
poweroff -f
