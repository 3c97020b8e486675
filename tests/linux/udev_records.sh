#!/usr/bin/env bash
# udev's own record of each image's volume, as a system that runs udev keeps
# it: a real systemd-udevd, in a private mount namespace with a /run of
# its own that no one else sees, reads each image as a read-only loop device,
# and its database entry for that device is copied out. The entries name no
# device, so they serve for the same volume behind another device number.
#   udev_records.sh DEST IMAGE...   (DEST/NAME for each NAME.img; needs root)
# Exits 77 where it cannot run here (not root, no mount namespace).
set -u
dest=$1
shift
images=("$@")

if [ "$(id -u)" != 0 ]; then
  echo "skip: loop devices and udev need root"
  exit 77
fi
# udev's daemon lives outside PATH, under systemd's own directory.
udevd=$(command -v systemd-udevd || ls /usr/lib/systemd/systemd-udevd /lib/systemd/systemd-udevd 2>/dev/null | head -n 1)
[ -n "$udevd" ] || { echo "FAIL: systemd-udevd is missing (scripts/setup installs udev)"; exit 1; }
for tool in udevadm losetup unshare; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
. "$(dirname "$0")/private_mounts.sh"
private_mounts "$dest" "${images[@]}"

die() { echo "FAIL: $*"; exit 1; }
log=$(mktemp)
loops=()
trap 'udevadm control --exit 2>/dev/null; for loop in "${loops[@]}"; do losetup -d "$loop"; done; rm -f "$log"' EXIT
mkdir -p "$dest"
# A /run of its own, for udev's database.
mount -t tmpfs -o mode=755 udev-run /run && mkdir /run/udev || die "tmpfs on /run"
"$udevd" --daemon --resolve-names=never 2>"$log" || { cat "$log"; die "systemd-udevd"; }
for image in "${images[@]}"; do
  loop=$(losetup -r -f --show "$image") || die "no loop device for $image"
  loops+=("$loop")
  udevadm trigger --action=add "$loop"
done
udevadm settle
for i in "${!loops[@]}"; do
  image=${images[i]}
  entry=/run/udev/data/b$(cat "/sys/class/block/${loops[i]#/dev/}/dev")
  [ -f "$entry" ] || die "udev wrote no entry for $image ($entry)"
  name=$(basename "$image")
  cp "$entry" "$dest/${name%.img}"
done
