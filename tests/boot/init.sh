#!/bin/busybox sh
# The init of a booted test kernel: loads the modules, mounts the labelled
# volumes, runs every program in every case and checks each report against
# what the kernel itself says there (busybox stat -f, the type it was mounted with, the label
# given to mkfs, which direct answers it gives in that case, as kernel-answers
# finds) and its flag word against what the kernel did when each capability
# was tried on that volume (try-abilities, held by tests/abilities.sh). Lines
# for the host start with "@@ "; then it powers off.
# /boot.conf sets: modules, volumes (NAME:DISK:TYPE:OPTIONS:FLOOR ..., each
# mounted in turn from the disk, or GPT partition, named vr-DISK with those
# mount options, its trials bound to decide the bits of FLOOR; a volume named
# as its type is run in every case, the others, which differ from it in a
# feature, in fewer), fat_id and exfat_id (hexadecimal, as mkfs was given
# them), uuid_serials (NAME:SERIAL ... of the volumes whose serial is their
# UUID's, from the UUID the host made them with), programs (the names under
# /bin of every program to run), superblock_programs (those of them that can
# read a superblock through libblkid), root_floor (the roots' FLOOR).
# /labels/DISK is the label mkfs was given; /floor-skips excuses a bit of a
# floor on this board (VOLUME BIT REASON a line); /fixtures.md5 sums what
# the read-only volumes were made with. /udev/TYPE is udev's record of that
# volume, where the host's udev could make one.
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
. /abilities.sh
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
# What the kernel did when each capability was tried on the volume holding
# DIR, as root, into trials (a scratch volume's DEVICE is written to); on a
# read-only volume, by what it was made with (try-abilities reads its
# .vr-fixture; fixture_trials the compressible text). Each bit of
# FLOOR must be decided, unless /floor-skips excuses it here.
try_volume() { # try_volume DIR NAME FLOOR [DEVICE]
  local began left bit why
  began=$(uptime_ms)
  trials=$(try-abilities "$1" ${4:+"$4"} 2>&1)
  [ "$writable" = 1 ] || trials=$(merge_trials "$trials" "$(fixture_trials "$1" "$device")")
  echo "$trials" | sed "s/^/@@ trial $2: /"
  untried_bits "$trials" | sed "s/^/@@ untried $2: /"
  say "time $2: the trials took $(($(uptime_ms) - began)) ms"
  cases=$((cases + 1))
  left=0
  for bit in $(undecided_bits "$trials" "$3" | cut -d' ' -f1); do left=$((left | bit)); done
  bit=1
  while [ "$bit" -le $((0x80000000)) ]; do
    if [ $((left & bit)) != 0 ]; then
      why=$(awk -v name="$2" -v bit="$(printf '0x%08X' "$bit")" \
        '($1 == name || $1 == "every") && $2 == bit { $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }' /floor-skips)
      if [ -n "$why" ]; then
        say "note: $2: $(printf '0x%08X' "$bit") undecided, excused here: $why"
        left=$((left & ~bit))
      fi
    fi
    bit=$((bit * 2))
  done
  if [ $((left)) = 0 ]; then
    say "ok $2 trials: each bit of $3 decided"
  else
    failed=$((failed + 1))
    say "FAIL $2 trials: $(printf '0x%08X' "$left") of $3 undecided"
    echo "$trials" | grep '^0x.* untried ' | sed 's/^/@@   /'
  fi
}
# The line in try-abilities' form for the compressible text a read-only
# volume at DIR on DEVICE was made with (tests/boot/run.sh,
# make_read_only_images); try-abilities reads the rest of what it was made
# with (.vr-fixture).
fixture_trials() { # fixture_trials DIR DEVICE
  local fixtures=$1/fixtures size bytes
  [ -d "$fixtures" ] || return 0
  # More data than the whole device holds, read back whole, was kept
  # compressed.
  bytes=$(($(cat "/sys/class/block/${2#/dev/}/size") * 512))
  size=$(stat -c %s "$fixtures/compressible")
  if ! (cd "$fixtures" && md5sum -c /fixtures.md5 >/dev/null 2>&1); then
    echo "0x00008000 untried volume is compressed: the $size bytes the image was made with do not read back whole"
  elif [ "$bytes" -lt "$size" ]; then
    echo "0x00008000 yes volume is compressed: $size bytes of text read back whole from a device of $bytes bytes"
  else
    echo "0x00008000 untried volume is compressed: $size bytes of text read back whole from a device of $bytes bytes, which could hold them plain"
  fi
}
uptime_ms() { awk '{ printf "%d\n", $1 * 1000 }' /proc/uptime; } # since boot
# The trials a report of the volume is held to, where the program cannot
# know what a trial proved, so that bit is not owed (and the summary says
# so): a FAT volume known by its magic number alone may be msdos, which keeps
# no case and no long names; btrfs's checksums and compression hang on its
# mount options, where kernel-answers finds them out of sight; and quotas
# where no quota call reaches the volume from that root (5.10 has no
# quotactl_fd; a chroot without /dev, no node to name).
held_trials() { # held_trials NAME-THE-PROGRAM-CAN-KNOW KERNEL-ANSWERS
  local held=$trials proved refuted
  proved=$(echo "$trials" | sed -n 's/^proved \(0x[0-9A-F]*\) refuted .*/\1/p')
  refuted=$(echo "$trials" | sed -n 's/^proved .* refuted \(0x[0-9A-F]*\)$/\1/p')
  unowed() { # unowed REASON BIT...
    local why=$1 bit
    shift
    for bit in "$@"; do
      case $held in *"$nl$bit yes "* | "$bit yes "*) ;; *) continue ;; esac
      held=$(echo "$held" | sed "s/^$bit yes /$bit untried ($why) /")
      proved=$((proved & ~bit))
    done
  }
  case $1 in msdos/vfat) unowed "known by its magic alone" 0x00000002 0x00000004 ;; esac
  case "$type $2" in
    "btrfs "*options=no*) unowed "its mount options out of sight" 0x00000010 0x04000000 ;;
    "f2fs "*options=no*) unowed "its mount options out of sight" 0x00000010 ;;
  esac
  case $2 in *quotas=no*) unowed "no quota call reaches it from here" 0x00000020 ;; esac
  # DAX is read off the mount's options as statmount gives them, and only so.
  case $2 in *statmount=no*) unowed "its mount options out of statmount's sight" 0x20000000 ;; esac
  if [ "$held" = "$trials" ]; then
    echo "$trials"
  else
    echo "$held" | sed '/^proved /d'
    [ -n "$refuted" ] && printf 'proved 0x%08X refuted %s\n' "$proved" "$refuted"
  fi
}
nl="
"
# want DIR TYPE LABEL SERIAL: the report for the volume holding DIR, named
# TYPE, but for its flag word, which check holds to the trials; its length
# is the volume's, as name_length found it.
want() {
  printf 'GetVolumeInformation() should be fine!\nVolume Name: %s\nSerial Number: %s\n' "$3" "$4"
  printf 'File System Name: %s\nMax Component Length: %s\nstatus 0' "$2" "$length"
}
# name_length DIR NAME: into length, the longest name the kernel takes on
# the volume at DIR (longest_name: one of N bytes made, N + 1 refused, in a
# scratch directory; looked up where nothing can be made). Where no bound is
# found, statfs's, which the program reads too, and a skip line says so.
name_length() {
  if [ "$writable" = 1 ]; then
    mkdir "$1/.vr-length" && length=$(longest_name "$1/.vr-length")
    rmdir "$1/.vr-length"
  else
    length=$(longest_name "$1" lookup)
  fi
  if [ -n "$length" ]; then
    say "length $2: a name of $length bytes taken, one of $((length + 1)) refused as too long"
  else
    length=$(stat -f -c %l "$1")
    case $type in vfat | exfat) length=$((length / 6)) ;; esac
    say "skip $2: its component length is statfs's ($length): no name of 1 to 2048 bytes was both taken and one byte longer refused as too long there"
  fi
}
mount_type() { awk -v dir="$1" '$2 == dir { type = $3 } END { print type }' /proc/mounts; }

cases=0
failed=0
# check NAME EXPECTED HELD COMMAND...: the report but for line 6 as
# expected, and line 6's flag word held to the trials HELD. The same word
# held to the same trials gives the same answer: it is worked out once
# (forks cost milliseconds under emulation).
held_key="" held_answer=""
check() {
  local name=$1 expected=$2 held=$3 got before after word disagree nl="
"
  shift 3
  got=$("$@" 2>&1; echo "status $?")
  cases=$((cases + 1))
  before=${got%%"${nl}File system flags: "*}
  after=${got#*"${nl}File system flags: "}
  word=${after%%"$nl"*}
  if [ "$before" = "$got" ]; then
    disagree="no flag word"
  elif ! echo "$word" | grep -qx '0X[0-9A-F]\{8\}'; then
    disagree="the flag word $word is not 0X and eight upper-case hexadecimal digits"
  elif [ "$word$nl$held" = "$held_key" ]; then
    disagree=$held_answer
  else
    disagree=$(hold_word "$word" "$held")
    held_key=$word$nl$held held_answer=$disagree
  fi
  # The word as the sixth line: the five before it, the status after it.
  if [ "$before" = "${expected%"$nl"*}" ] && [ "${after#*"$nl"}" = "${expected##*"$nl"}" ] &&
    [ -z "$disagree" ]; then
    say "ok $name"
  else
    failed=$((failed + 1))
    say "FAIL $name"
    [ -z "$disagree" ] || echo "$disagree" | sed 's/^/@@   word: /'
    echo "$expected" | sed 's/^/@@   want: /'
    echo "$got" | sed 's/^/@@   got:  /'
  fi
}

# The initramfs root itself, with /proc mounted.
root_type=$(mount_type /)
writable=1 device="" type=$root_type
try_volume / initramfs-root "$root_floor"
name_length / initramfs-root
for program in $programs; do
  check "initramfs-root $program" "$(want / "$root_type" "" "$(high_word /)")" "$trials" "/bin/$program"
done

# The block device of the disk whose serial is vr-NAME, or of the GPT
# partition named so (device names are not stable on every board).
find_device() { # find_device NAME
  local disk part
  for disk in /sys/block/vd*; do
    [ "$(cat "$disk/serial" 2>/dev/null)" = "vr-$1" ] && { echo "/dev/${disk##*/}"; return; }
    for part in "$disk"/vd*; do
      grep -qx "PARTNAME=vr-$1" "$part/uevent" 2>/dev/null && { echo "/dev/${part##*/}"; return; }
    done
  done
}

# Each volume, found by its disk; /labels gives its label as mkfs was given
# it, up to the 256 bytes the label ioctl gives.
for volume in $volumes; do
  volume_began=$(uptime_ms)
  name=${volume%%:*} rest=${volume#*:}
  disk_name=${rest%%:*} rest=${rest#*:}
  type=${rest%%:*} rest=${rest#*:}
  options=${rest%%:*}
  floor=${rest#*:}
  label=$(cat "/labels/$disk_name")
  device=""
  # A volume on no disk (tmpfs) is mounted from a name of its own.
  source=vr-$name
  for try in 1 2 3 4 5 6 7 8 9 10; do
    [ "$disk_name" = - ] && break
    device=$(find_device "$disk_name")
    source=$device
    [ -n "$device" ] && break
    sleep 1
  done
  if [ -z "$source" ]; then
    failed=$((failed + 1))
    say "FAIL $name: no disk or partition vr-$disk_name among $(echo /sys/class/block/vd* | sed 's,/sys/class/block/,,g')"
    continue
  fi
  # The volume on persistent memory: its disk is only where the image comes
  # from.
  if [ "$disk_name" = dax ]; then
    if [ ! -b /dev/pmem0 ] || ! dd if="$device" of=/dev/pmem0 bs=1M 2>/dev/null; then
      failed=$((failed + 1))
      say "FAIL $name: no /dev/pmem0 to copy the image to ($(ls /sys/bus/nd/devices 2>/dev/null | tr '\n' ' '))"
      continue
    fi
    device=/dev/pmem0 source=/dev/pmem0
  fi
  dir=/mnt/$name
  mkdir -p "$dir"
  # The read-only ones hold the programs already.
  writable=1
  case ,$options, in *,ro,*) writable=0 ;; esac
  if ! mount -t "$type" -o "$options" "$source" "$dir"; then
    failed=$((failed + 1))
    say "FAIL $name: $source does not mount with $options"
    dmesg | tail -n 3 | sed 's/^/@@   /'
    continue
  fi
  # A root that finds names whatever their case: only an empty directory
  # takes the flag.
  case $name in
    *-casefold)
      { [ ! -d "$dir/lost+found" ] || rmdir "$dir/lost+found"; } && case-fold "$dir" ||
        { failed=$((failed + 1)); say "FAIL $name: its root could not be casefolded"; }
      ;;
  esac
  # Before the programs go in: the trials need room, and FAT's sparse write
  # takes all it skips.
  if [ "$writable" = 1 ]; then
    try_volume "$dir" "$name" "$floor" "$device"
  else
    # Nothing can be made there: try-abilities tries the read-only bit, the
    # case and the file handle, fixture_trials the rest it can.
    try_volume "$dir" "$name" "$floor"
  fi
  name_length "$dir" "$name"
  # The programs and their libraries at the volume's root and in a directory
  # below it.
  if [ "$writable" = 1 ]; then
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
    say "note: $name: read back unlike the copy made:$bad"
    [ "$writable" = 1 ] || break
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
    [ "${pair%%:*}" = "$name" ] && by_uuid=1 own_serial=${pair#*:} serial=0
  done
  # kernel_serial ANSWERS: the serial with neither udev nor the superblock.
  kernel_serial() {
    case "$by_uuid $1" in "1 "*uuid=yes*) echo "$own_serial" ;; *) echo "$serial" ;; esac
  }
  # A volume that differs from its kind's in a feature: where the word is
  # known best and least (no /proc, a user, below the mount's root), and in
  # the rescue chroot as root.
  every_case=0
  [ "$name" = "$type" ] && every_case=1
  for where in top below; do
    root=$dir
    [ "$where" = below ] && root=$dir/below
    for proc in proc no-proc; do
      [ "$proc" = proc ] && mount -t proc proc "$root/proc"
      for user in root nobody; do
        [ "$every_case" = 1 ] || [ "$where $proc $user" = "top proc root" ] ||
          [ "$where $proc $user" = "below no-proc nobody" ] || continue
        ids=0:0
        [ "$user" = nobody ] && ids=65534:65534
        # What this kernel answers this user here decides what the programs
        # can know: the exact type from statmount or the mount table, else
        # only the magic number's names; the label from the ioctl, else none.
        answers=$(chroot-as "$ids" "$root" /bin/kernel-answers)
        say "answers $name $where $proc $user: $answers"
        known=$(magic_name "$type")
        case "$proc $answers" in "proc "* | *statmount=yes*) known=$type ;; esac
        expected_label=""
        case $answers in *label=yes*) expected_label=$label ;; esac
        expected=$(want "$dir" "$known" "$expected_label" "$(kernel_serial "$answers")")
        held=$(held_trials "$known" "$answers")
        for program in $programs; do
          check "$name $where $proc $user $program" "$expected" "$held" chroot-as "$ids" "$root" "/bin/$program"
        done
      done
      [ "$proc" = proc ] && umount "$root/proc"
    done
  done
  # A rescue chroot: /proc, /dev and /sys in it, and no udev. Where the
  # kernel gives no label (or UUID), root reads it off the superblock, with a
  # program that has libblkid; nobody may not open the device.
  # The variants there as root alone, where the volume's device is in reach.
  [ "$writable" = 1 ] && for sub in proc dev sys; do mkdir -p "$dir/$sub"; done
  mount -t proc proc "$dir/proc" && mount -o bind /dev "$dir/dev" && mount -t sysfs sysfs "$dir/sys"
  for user in root nobody; do
    [ "$every_case" = 1 ] || [ "$user" = root ] || continue
    ids=0:0
    [ "$user" = nobody ] && ids=65534:65534
    answers=$(chroot-as "$ids" "$dir" /bin/kernel-answers)
    say "answers $name rescue $user: $answers"
    for program in $programs; do
      expected_label=""
      expected_serial=$(kernel_serial "$answers")
      case $answers in *label=yes*) expected_label=$label ;; esac
      if [ "$user" = root ]; then
        case " $superblock_programs " in
          *" $program "*) expected_label=$label expected_serial=$own_serial ;;
        esac
      fi
      expected=$(want "$dir" "$type" "$expected_label" "$expected_serial")
      check "$name rescue $user $program" "$expected" "$(held_trials "$type" "$answers")" chroot-as "$ids" "$dir" "/bin/$program"
    done
  done
  # udev's record of the volume where udev keeps it, on a tmpfs /run as a
  # system that runs udev has it (FAT could not even name the file): nobody
  # reads the label there (and exFAT's serial, and the UUID), with any program.
  if [ -f "/udev/$name" ] && [ "$writable" = 1 ] && [ "$every_case" = 1 ]; then
    mkdir -p "$dir/run" && mount -t tmpfs run "$dir/run" && mkdir -p "$dir/run/udev/data" &&
      cp "/udev/$name" "$dir/run/udev/data/b$(cat "/sys/class/block/${device#/dev/}/dev")" ||
      { failed=$((failed + 1)); say "FAIL $name: udev's record could not be put in place"; }
    expected=$(want "$dir" "$type" "$label" "$own_serial")
    for program in $programs; do
      check "$name udev nobody $program" "$expected" "$(held_trials "$type" "$answers")" chroot-as 65534:65534 "$dir" "/bin/$program"
    done
    umount "$dir/run" && rmdir "$dir/run"
  fi
  umount "$dir/sys" "$dir/dev" "$dir/proc"
  say "$name: $(grep " $dir " /proc/mounts), serial $own_serial, f_fsid's $(high_word "$dir"), magic 0x$(stat -f -c %t "$dir")"
  umount "$dir"
  say "time $name: $(($(uptime_ms) - volume_began)) ms in all"
done

# A static program alone in an empty root, a tmpfs of its own.
mkdir -p /alone
mount -t tmpfs -o mode=755 alone /alone
writable=1 device="" type=tmpfs
try_volume /alone alone "$root_floor"
name_length /alone alone
for program in $programs; do
  case $program in *-static) ;; *) continue ;; esac
  rm -f /alone/*
  cp "/bin/$program" /alone/volreport
  expected=$(want /alone "$type" "" "$(high_word /alone)")
  check "alone root $program" "$expected" "$trials" chroot-as 0:0 /alone /volreport
  check "alone nobody $program" "$expected" "$trials" chroot-as 65534:65534 /alone /volreport
done
umount /alone

say "summary $cases cases $failed failures"
sync
poweroff -f
