#!/usr/bin/env bash
# The serial of an XFS volume, whose f_fsid is only its device's number, down
# its ladder: the kernel's UUID (FS_IOC_GETFSUUID); that ioctl refused, as
# older kernels (ENOTTY) and emulators (ENOSYS) refuse it, udev's record of
# the device, as nobody; then the superblock, as root in a rescue chroot (/dev
# and /sys in it); and with none of them, 0, never the device's number. Each
# value is held against the UUID the test gave mkfs.xfs.
#   serial_fallbacks.sh SECCOMP-REFUSE PROBE PROBE-STATIC VOLREPORT VOLREPORT-STATIC LIBBLKID
#                       KERNEL-ANSWERS
# LIBBLKID is the libblkid.so.1 that the dynamic programs open; KERNEL-ANSWERS
# says whether this kernel gives a UUID at all (6.10 and later).
set -u
refuse=$1
probes=("$2" "$3")
reports=("$4" "$5")
blkid=$6
answers=$7
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../uuid_serial.sh"
# A UUID of this run's own (XFS mounts no two volumes of one UUID at once).
uuid=$(cat /proc/sys/kernel/random/uuid)
serial=$(uuid_serial "$uuid")

if [ "$(id -u)" != 0 ]; then
  echo "skip: loop devices, mounts and udev need root"
  exit 77
fi
for tool in losetup mkfs.xfs unshare chroot; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
. "$here/private_mounts.sh"
private_mounts "$@"

work=$(mktemp -d)
loop=""
trap 'umount -q -R "$work/volume" 2>/dev/null; [ -n "$loop" ] && losetup -d "$loop"; rm -rf "$work"' EXIT
die() { echo "FAIL: $*"; exit 1; }

truncate -s 320M "$work/volume.img"
mkfs.xfs -q -f -m uuid=$uuid -L vr_serial "$work/volume.img" >/dev/null || die "mkfs.xfs"
bash "$here/udev_records.sh" "$work/udev" "$work/volume.img" || exit $?
grep '^E:ID_FS_UUID=' "$work/udev/volume"
loop=$(losetup -f --show "$work/volume.img") || die "no loop device"
dev=$(cat "/sys/class/block/${loop#/dev/}/dev")
major=${dev%:*} minor=${dev#*:}
device_number=$(((minor & 0xff) | (major << 8) | ((minor & ~0xff) << 12)))

mkdir -p "$work/volume" && mount "$loop" "$work/volume" || die "mount"
root=$work/volume
. "$here/volume_root.sh"
populate_root "$root" "$blkid" "$refuse" "${probes[@]}" "${reports[@]}" "$answers" || exit 1

failed=0
# gives NAME SERIAL AS RULE...: every probe's serial line and every report's
# third line, run AS (nobody, root) in the root with RULE... refused.
gives() {
  local name=$1 expected=$2 as=$3 program got want
  shift 3
  local user=()
  [ "$as" = nobody ] && user=(--userspec=65534:65534)
  for program in "${probes[@]}" "${reports[@]}"; do
    program=$(basename "$program")
    if [[ $program == volume-probe* ]]; then
      got=$(chroot "${user[@]}" "$root" /bin/seccomp-refuse "$@" -- "/bin/$program" / 2>&1 | grep '^serial=')
      want="serial=$expected"
    else
      got=$(chroot "${user[@]}" "$root" /bin/seccomp-refuse "$@" -- "/bin/$program" 2>&1 | sed -n 3p)
      want="Serial Number: $expected"
    fi
    if [ "$got" = "$want" ]; then
      echo "ok $program: $name"
    else
      echo "FAIL $program: $name: expected '$want', got '$got'"
      failed=1
    fi
  done
}

# seccomp-refuse needs a rule: one that refuses nothing here. A kernel
# before 6.10 has no UUID to give, and nothing else answers nobody yet.
if chroot --userspec=65534:65534 "$root" "/bin/$(basename "$answers")" | grep -q 'uuid=yes'; then
  gives "the kernel's UUID" $serial nobody statmount=ENOSYS
else
  gives "no UUID from this kernel, nor any other way yet: 0" 0 nobody statmount=ENOSYS
fi
mkdir -p "$root/run/udev/data"
cp "$work/udev/volume" "$root/run/udev/data/b$dev"
gives "udev's UUID, the ioctl refused (ENOTTY)" $serial nobody uuid=ENOTTY
gives "udev's UUID, the ioctl refused (ENOSYS)" $serial nobody uuid=ENOSYS
rm -r "$root/run"
gives "no UUID to be had: 0, not the device's $device_number" 0 nobody uuid=ENOTTY
# The ioctl failed as by a volume whose device or server is gone: the query
# ends with that failure, no other rung asked.
for program in "${reports[@]}"; do
  program=$(basename "$program")
  got=$(chroot --userspec=65534:65534 "$root" /bin/seccomp-refuse uuid=EIO -- "/bin/$program" 2>&1)
  if [ "$got" = "GetVolumeInformation() failed, error 1117" ]; then
    echo "ok $program: the UUID ioctl failed with EIO: $got"
  else
    echo "FAIL $program: the UUID ioctl failed with EIO: expected error 1117, got '$got'"
    failed=1
  fi
done

# A rescue chroot: root reads the superblock.
mkdir -p "$root/dev" "$root/sys"
mount --bind /dev "$root/dev" && mount -t sysfs sysfs "$root/sys" || die "/dev and /sys in the chroot"
gives "the superblock's UUID, as root" $serial root uuid=ENOTTY
gives "no superblock for nobody: 0" 0 nobody uuid=ENOTTY
exit $failed
