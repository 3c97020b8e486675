# Sourced by run.sh (on the host) and guest.sh (in the guest): the volumes on
# stacks that Debian 12 and 13 users have, made in the guest by the system's
# own tools (lvm2, cryptsetup, mdadm), so that udev's own rules write the
# records of the dm and md devices. The host gives an empty disk with a
# partition for each stack; the guest builds the stacks on it, mounts them
# as data volumes (trials, the user's and root's runs hold them as any), and
# root then runs the programs with one rung of the label's and the serial's
# ladders at a time: the kernel's ioctls alone, udev's record alone,
# libblkid on the device node alone. Each report is held to what mkfs was
# told, never to what the dm or md device calls itself (LVM-..., CRYPT-...,
# the array's UUID).

# mount point|stack|file system|label|UUID given to mkfs
stacks_table='/mnt/lvm-ext4|lvm|ext4|vr-lvm-ext4|5b1c7e20-8a4d-4f3e-b6c2-d1e0f9a8b701
/mnt/lvm-xfs|lvm|xfs|vr-lvm-xfs|c7d2e4f6-1a3b-4c5d-8e9f-a0b1c2d3e4f5
/mnt/luks|luks|ext4|vr LUKS é|9e8f7a6b-5c4d-4e3f-a2b1-c0d9e8f7a6b5
/mnt/luks-lvm|luks-lvm|ext4|vr-luks-lvm|0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3
/mnt/raid1|raid1|ext4|vr-raid1|e1d2c3b4-a5f6-4e7d-8c9b-0a1f2e3d4c5b'
# The empty disk's partitions, by name, and their sizes in MiB: xfs wants
# 300 MiB at least; LUKS2's header takes 16.
stacks_parts='vr-lvm 340
vr-luks 40
vr-luks-lvm 52
vr-raid1-a 24
vr-raid1-b 24'

# Where the stacks are made: the releases whose trees have the tools.
stacks_here() { # stacks_here RELEASE
  case $1 in bookworm | trixie) return 0 ;; *) return 1 ;; esac
}

# Host: the lines of system.conf for the stacks of RELEASE (none where it has
# none): each a data volume more, with the label and serial mkfs is told.
stacks_conf() { # stacks_conf RELEASE
  local mount stack fs label uuid all=""
  stacks_here "$1" || { echo 'stacks=""'; return 0; }
  while IFS='|' read -r mount stack fs label uuid; do
    all="$all $mount"
    printf 'written_label[%q]=%q\nwritten_serial[%q]=%s\n' "$mount" "$label" "$mount" "$(uuid_serial "$uuid")"
  done <<<"$stacks_table"
  printf 'stacks="%s"\nvolumes="$volumes %s"\n' "${all# }" "${all# }"
}

# Host: DIR/stacks.img, an empty GPT disk of the partitions above (sparse).
stacks_disk() { # stacks_disk RELEASE DIR
  local name size start=1 table="label: gpt"
  stacks_here "$1" || return 0
  while read -r name size; do
    table="$table"$'\n'"start=${start}MiB, size=${size}MiB, type=L, name=$name"
    start=$((start + size))
  done <<<"$stacks_parts"
  rm -f "$2/stacks.img" && truncate -s $((start + 1))M "$2/stacks.img" &&
    sfdisk -q "$2/stacks.img" <<<"$table" >/dev/null
}
# Host: qemu's options for that disk, where there is one.
stacks_drive() { # stacks_drive DIR
  [ -f "$1/stacks.img" ] || return 0
  echo "-drive if=none,id=d2,file=$1/stacks.img,format=raw,werror=report,rerror=report" \
    "-device virtio-blk-pci,drive=d2,serial=vr-stacks"
}

# Guest: where the root is meant to be on a stack (root_stack in system.conf:
# the types of its devices, from the root's down, as lsblk reads them from
# sysfs), it is.
stacks_root() {
  local source got
  [ -n "${root_stack-}" ] || return 0
  cases=$((cases + 1))
  source=$(findmnt -n -o SOURCE /)
  got=$(lsblk -s -n -r -o TYPE "$source" | tr '\n' ' ')
  if [ "$got" = "$root_stack " ]; then
    say "ok root stack: / on $source, $got"
  else
    fail "/ is on $source, whose devices are '$got', not '$root_stack'"
  fi
}

# Guest, as root, before the trials: each stack made, its file system made
# with the label and UUID of the table, and mounted. The LUKS key is this
# boot's own, random, in /run.
stacks_make() {
  local key=/run/vr-stacks.key mount stack fs label uuid device part
  stacks_root
  [ -n "$stacks" ] || return 0
  part() { echo "/dev/disk/by-partlabel/$1"; }
  udevadm settle
  (umask 077 && head -c 64 /dev/urandom >"$key") || { fail "stacks: no key file"; return 1; }
  # Made as an installer makes them; a low PBKDF2 count, as the key is random.
  luks() { # luks PARTITION NAME
    cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file "$key" "$(part "$1")" &&
      cryptsetup open --key-file "$key" "$(part "$1")" "$2"
  }
  {
    pvcreate -q -y "$(part vr-lvm)" && vgcreate -q vr "$(part vr-lvm)" &&
      lvcreate -q -y -W y -L 16M -n ext4 vr && lvcreate -q -y -W y -L 300M -n xfs vr &&
      luks vr-luks vr-luks &&
      luks vr-luks-lvm vr-luks-pv && pvcreate -q -y /dev/mapper/vr-luks-pv && vgcreate -q vrc /dev/mapper/vr-luks-pv &&
      lvcreate -q -y -W y -L 16M -n ext4 vrc &&
      mdadm --create /dev/md/vr-raid1 --run --quiet --assume-clean --level=1 --raid-devices=2 --metadata=1.2 \
        "$(part vr-raid1-a)" "$(part vr-raid1-b)"
  } >"$out/stacks.log" 2>&1 || { fail "stacks: not made:$(tail -n 5 "$out/stacks.log" | sed 's/^/\n  /')"; return 1; }
  while IFS='|' read -r mount stack fs label uuid; do
    case $stack in
      lvm) device=/dev/vr/$fs ;;
      luks) device=/dev/mapper/vr-luks ;;
      luks-lvm) device=/dev/vrc/ext4 ;;
      raid1) device=/dev/md/vr-raid1 ;;
    esac
    case $fs in
      ext4) mkfs.ext4 -q -F -L "$label" -U "$uuid" -E root_owner=1000:1000 "$device" ;;
      xfs) mkfs.xfs -q -f -L "$label" -m uuid="$uuid" "$device" ;;
    esac >>"$out/stacks.log" 2>&1 || { fail "stacks: mkfs.$fs of $device ($stack) failed"; continue; }
    # The user's runs make their directories at its root, as on the other volumes.
    mkdir -p "$mount" && mount "$device" "$mount" && chown 1000:1000 "$mount" ||
      fail "stacks: $device ($stack) does not mount on $mount"
  done <<<"$stacks_table"
  udevadm settle
}

# Guest, as root, after root's runs: each program on each stack, in a mount
# namespace whose root is the volume, with one rung of the ladders left:
#   ioctls   no /run (no udev) and no /dev (no node for libblkid)
#   udev     the label and UUID ioctls refused (ENOTTY, as where a kernel
#            has none), no /dev
#   libblkid the ioctls refused, no /run
#   none     the ioctls refused, no /run, no /dev: no label, and on xfs the
#            serial 0, which shows that each rung above was the only one
# The label is the one mkfs was told each time; so is the serial, which on
# ext4 is f_fsid's (no ladder) and on xfs its UUID's, through that rung.
# Where this kernel has no such ioctl (kernel-answers, asked in the same
# root), the ioctls' rung has nothing to give: empty, or 0.
stacks_rungs() {
  local mount stack fs label0 uuid rung program got answers tops top want_label want_serial who=root
  [ -n "$stacks" ] || return 0
  while IFS='|' read -r mount stack fs label0 uuid; do
    [ "$(mounted TARGET "$mount")" = "$mount" ] || { fail "rungs: nothing is mounted on $mount"; continue; }
    facts "$mount"
    want_label=$label want_serial=$serial
    cp /vr/kernel-answers "$mount/.vr-kernel-answers" && answers=$(chroot "$mount" /.vr-kernel-answers)
    rm -f "$mount/.vr-kernel-answers"
    for rung in ioctls udev libblkid none; do
      tops=""
      for top in bin sbin lib lib32 lib64 libx32 usr etc opt run dev sys; do
        [ -e "/$top" ] || continue
        case $rung:$top in ioctls:run | ioctls:dev | udev:dev | libblkid:run | none:run | none:dev) continue ;; esac
        tops="$tops $top"
        mkdir -p "$mount/$top"
      done
      label=$want_label serial=$want_serial
      if [ "$rung" = none ]; then
        label=
        [ "$fs" = xfs ] && serial=0
      elif [ "$rung" = ioctls ]; then
        [[ " $answers " == *" label=yes "* ]] || label=
        [ "$fs" = xfs ] && [[ " $answers " != *" uuid=yes "* ]] && serial=0
        [ "$label" = "$want_label" ] || say "note $mount ($stack): no label ioctl on this kernel ($answers): the label is empty"
        [ "$serial" = "$want_serial" ] || say "note $mount ($stack): no UUID ioctl on this kernel ($answers): the serial is 0"
      fi
      for program in $(programs); do
        got=$(unshare --mount --pid --fork /bin/bash -c '
          volume=$1 program=$2 rung=$3 refuse=$4; shift 4
          for top in "$@"; do mount --rbind "/$top" "$volume/$top" || exit 9; done
          mkdir -p "$volume/proc" && mount -t proc proc "$volume/proc" || exit 9
          [ "$rung" = ioctls ] && exec chroot "$volume" "$program"
          exec "$refuse" label=ENOTTY uuid=ENOTTY -- "$(command -v chroot)" "$volume" "$program"' - \
          "$mount" "$program" "$rung" /vr/seccomp-refuse $tops 2>&1; echo "status $?")
        compare "root, $([ "$rung" = none ] && echo "no rung" || echo "$rung alone") ($stack)" "$mount" "$program" "$(expected "$program")" "$got"
      done
      for top in $tops proc; do rmdir "$mount/$top" 2>/dev/null; done
    done
  done <<<"$stacks_table"
  label=$want_label serial=$want_serial
}
