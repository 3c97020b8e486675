#!/usr/bin/env bash
# The label where the kernel gives none, with the label ioctl refused as
# Debian 11's kernel refuses it on ext4 (ENOTTY), on an ext4 volume labelled
# with spaces and a character beyond ASCII. From udev's database, as a real
# systemd-udevd writes it (udev_records.sh), as nobody; and from the
# superblock, as root in a rescue chroot (/dev and /sys in it) with no udev,
# which nobody may not read, nor root where the rescue chroot's /sys names the
# node of another device. And a second volume labelled with a newline and an
# escape sequence, as a root of its own: still a six-line report.
#   label_fallbacks.sh SECCOMP-REFUSE PROBE PROBE-STATIC VOLREPORT VOLREPORT-STATIC LIBBLKID
#                      WIDE-TEXT WIDE-TEXT-STATIC
# LIBBLKID is the libblkid.so.1 that the dynamic programs open; WIDE-TEXT
# (tests/wide_text.cpp) writes a label as the report's C library does, one of
# each link.
set -u
refuse=$1
probes=("$2" "$3")
reports=("$4" "$5")
blkid=$6
wide_texts=("$7" "$8")
label='vr udev é'
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" != 0 ]; then
  echo "skip: loop devices, mounts and udev need root"
  exit 77
fi
for tool in losetup mkfs.ext4 unshare chroot; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
. "$here/private_mounts.sh"
private_mounts "$@"

work=$(mktemp -d)
loop=""
other_loop=""
trap 'umount -q -R "$work/volume" "$work/other" 2>/dev/null; [ -n "$loop" ] && losetup -d "$loop"
  [ -n "$other_loop" ] && losetup -d "$other_loop"; rm -rf "$work"' EXIT
die() { echo "FAIL: $*"; exit 1; }

truncate -s 32M "$work/volume.img"
mkfs.ext4 -q -F -L "$label" "$work/volume.img" || die "mkfs.ext4"
# udev's own reading of the device.
bash "$here/udev_records.sh" "$work/udev" "$work/volume.img" || exit $?
grep '^E:ID_FS_LABEL' "$work/udev/volume"
loop=$(losetup -f --show "$work/volume.img") || die "no loop device"

. "$here/volume_root.sh"
populate() { populate_root "$1" "$blkid" "$refuse" "${probes[@]}" "${reports[@]}" || exit 1; }
mkdir -p "$work/volume" && mount "$loop" "$work/volume" || die "mount"
root=$work/volume
populate "$root"

# The second volume, on a loop device of its own.
other_label=$'ab\ncd\e[31m'
truncate -s 32M "$work/other.img"
mkfs.ext4 -q -F -L "$other_label" "$work/other.img" || die "mkfs.ext4 of the second volume"
[ "$(e2label "$work/other.img")" = "$other_label" ] || die "e2label does not read the label mkfs was given"
other_loop=$(losetup -f --show "$work/other.img") || die "no second loop device"
mkdir -p "$work/other" && mount "$other_loop" "$work/other" || die "mount the second volume"
populate "$work/other"

failed=0
check() { # check NAME EXPECTED COMMAND...
  local name=$1 expected=$2 got
  shift 2
  got=$("$@" 2>&1)
  if [ "$got" = "$expected" ]; then
    echo "ok $name"
  else
    echo "FAIL $name: expected '$expected', got:"
    sed 's/^/    /' <<<"$got"
    failed=1
  fi
}
as_nobody() { chroot --userspec=65534:65534 "$root" /bin/seccomp-refuse label=ENOTTY -- "$@"; }
as_root() { chroot "$root" /bin/seccomp-refuse label=ENOTTY -- "$@"; }
export root
export -f as_nobody as_root
# probes_give AS CASE LABEL, reports_give AS CASE LABEL: what each probe's
# label line, and each report's second line, must be when run AS (as_nobody,
# as_root) in the root, the label written as that report's C library writes it.
probes_give() {
  local probe
  for probe in "${probes[@]}"; do
    check "$(basename "$probe"): $2" "label=$3" bash -c "$1 /bin/$(basename "$probe") / | grep '^label='"
  done
}
reports_give() {
  local i report
  for i in "${!reports[@]}"; do
    report=$(basename "${reports[i]}")
    check "$report: $2" "Volume Name: $(printf '%s' "$3" | "${wide_texts[i]}")" \
      bash -c "$1 /bin/$report | sed -n 2p"
  done
}

# With udev's database in the root, the device's entry in it: the label mkfs
# gave, whole, as the C library writes it with no locale set.
mkdir -p "$root/run/udev/data"
cp "$work/udev/volume" "$root/run/udev/data/b$(cat "/sys/class/block/${loop#/dev/}/dev")"
probes_give as_nobody "udev's label, ioctl refused" "$label"
reports_give as_nobody "udev's label, ioctl refused" "$label"
# No descriptor left to read the record (RLIMIT_NOFILE 4: the standard three
# and the root) is no label: the report fails with 4, the code for EMFILE;
# one more, and the label is read. The same where the mount tables are the
# type's source (statmount refused).
# (What the test was given past standard error is closed first.)
with_descriptors() { # with_descriptors N COMMAND...
  bash -c 'for fd in /proc/$$/fd/*; do fd=${fd##*/}; [ "$fd" -gt 2 ] && eval "exec $fd>&-"; done 2>/dev/null
    ulimit -n "$0" && exec "$@"' "$@"
}
for i in "${!reports[@]}"; do
  report=$(basename "${reports[i]}")
  for refused in label=ENOTTY "label=ENOTTY statmount=ENOSYS"; do
    check "$report: no descriptor for the record ($refused)" "GetVolumeInformation() failed, error 4" \
      with_descriptors 4 chroot --userspec=65534:65534 "$root" /bin/seccomp-refuse $refused -- "/bin/$report"
  done
  with_descriptors 5 chroot --userspec=65534:65534 "$root" /bin/seccomp-refuse label=ENOTTY -- "/bin/$report" \
    >"$work/report"
  check "$report: one descriptor for the record" "Volume Name: $(printf '%s' "$label" | "${wide_texts[i]}")" \
    sed -n 2p "$work/report"
done
rm -r "$root/run"

# Without it, as on a system with no udev: nothing to read, so no label, and
# still a report.
reports_give as_nobody "no udev, ioctl refused" ""

# A rescue chroot: the device nodes and sysfs, no udev. Root reads the
# superblock; nobody may not open the device, and gets no label.
mkdir -p "$root/dev" "$root/sys"
mount --bind /dev "$root/dev" && mount -t sysfs sysfs "$root/sys" || die "/dev and /sys in the chroot"
probes_give as_root "the superblock's label, as root" "$label"
reports_give as_root "the superblock's label, as root" "$label"
reports_give as_nobody "no superblock for nobody" ""
# Without libblkid.so.1 (libblkid1 is only recommended), the dynamic program
# reads no superblock; the static one has it linked in (it read the label
# above).
blkid_copy=$(find "$root/usr" "$root/lib" -name libblkid.so.1 2>/dev/null | head -n 1)
if [ -n "$blkid_copy" ]; then
  mv "$blkid_copy" "$work/libblkid.so.1"
  check "$(basename "${reports[0]}"): no libblkid.so.1, as root" "Volume Name: " \
    bash -c "as_root /bin/$(basename "${reports[0]}") | sed -n 2p"
  check "$(basename "${reports[1]}"): no libblkid.so.1, as root" \
    "Volume Name: $(printf '%s' "$label" | "${wide_texts[1]}")" bash -c "as_root /bin/$(basename "${reports[1]}") | sed -n 2p"
  mv "$work/libblkid.so.1" "$blkid_copy"
fi
# What libblkid reads from the environment (its trace, to standard error)
# changes nothing: the report is the same, and nothing else is written.
for report in "${reports[@]}"; do
  report=$(basename "$report")
  as_root "/bin/$report" >"$work/plain" 2>&1
  for setting in LIBBLKID_DEBUG=all LIBBLKID_DEBUG=0xffff BLKID_FILE=/nonexistent BLKID_CONF=/nonexistent; do
    env "$setting" bash -c "as_root /bin/$report" >"$work/set" 2>"$work/errors"
    check "$report: the superblock's label with $setting, standard error" "" cat "$work/errors"
    check "$report: the superblock's label with $setting, the same report" "" diff "$work/plain" "$work/set"
  done
done

# A /sys whose uevent for the volume's device names the node of the other
# loop device: that node opens, but is not the mount's device, so its
# superblock's label is not the volume's.
umount "$root/sys" || die "umount /sys"
device=$(cat "/sys/class/block/${loop#/dev/}/dev")
mkdir -p "$root/sys/dev/block/$device"
printf 'MAJOR=%s\nMINOR=%s\nDEVNAME=%s\nDEVTYPE=disk\n' "${device%:*}" "${device#*:}" \
  "${other_loop#/dev/}" >"$root/sys/dev/block/$device/uevent"
probes_give as_root "another device's node in /sys, as root" ""
reports_give as_root "another device's node in /sys, as root" ""

# A /dev of the root's own where that name is a FIFO, or a character device:
# it is no block device, so it is never opened (a FIFO's waiting writer would
# go on; a device may act on open).
umount "$root/dev" && mount -t tmpfs tmpfs "$root/dev" || die "a /dev of the root's own"
mkfifo "$root/dev/vr-fifo" && mknod "$root/dev/vr-char" c 1 3 || die "mkfifo, mknod"
for name in vr-fifo vr-char; do
  printf 'MAJOR=%s\nMINOR=%s\nDEVNAME=%s\nDEVTYPE=disk\n' "${device%:*}" "${device#*:}" "$name" \
    >"$root/sys/dev/block/$device/uevent"
  reports_give as_root "/sys names a $name, as root" ""
  if command -v strace >/dev/null; then
    for report in "${reports[@]}"; do
      strace -f -o "$work/opens" -e trace=open,openat chroot "$root" /bin/seccomp-refuse label=ENOTTY -- \
        "/bin/$(basename "$report")" >/dev/null
      check "$(basename "$report"): /sys names a $name, which is never opened" "" \
        grep -F "\"/dev/$name\"" "$work/opens"
    done
  fi
done
umount "$root/dev"
rm -r "$root/sys"

# The second volume as a root, its label from the kernel: a newline and an
# escape are no characters of a Windows name, and each shows as U+FFFD, as
# the C library writes that; the report keeps its six lines.
shown=$(printf '%s' "$other_label" | sed $'s/\x1b/\xef\xbf\xbd/g' | sed -z 's/\n/\xef\xbf\xbd/g')
for i in "${!reports[@]}"; do
  report=$(basename "${reports[i]}")
  # The report into a file, so that the program's own exit status counts.
  check "$report: a label with control characters, exit status" 0 \
    bash -c "chroot '$work/other' /bin/$report >'$work/report'; echo \$?"
  check "$report: a label with control characters, six lines" 6 wc -l <"$work/report"
  check "$report: a label with control characters" "Volume Name: $(printf '%s' "$shown" | "${wide_texts[i]}")" \
    sed -n 2p "$work/report"
done
exit $failed
