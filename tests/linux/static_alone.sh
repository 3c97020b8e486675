#!/usr/bin/env bash
# The static program alone in an empty root, as root and as nobody: no C
# library, no loader, no /proc. Under an emulator the root holds the emulator
# too (itself static), and no sysroot. The report is the volume's as stat -f
# sees it from outside.
#   static_alone.sh STATIC [EMULATOR...]
set -u
static=$(readlink -f "$1")
shift
emulator=()
[ $# -gt 0 ] && emulator=("$(readlink -f "$(command -v "$1")")")

if [ "$(id -u)" != 0 ]; then
  echo "skip: chroots and mounts need root"
  exit 77
fi
. "$(dirname "$0")/private_mounts.sh"
private_mounts "$static" "${emulator[@]}"
work=$(mktemp -d)
trap 'umount -q "$work/root"; rm -rf "$work"' EXIT

# A tmpfs of its own as the root, so the program and the emulator are all
# there is in it; sized for them (emulators grow), with 64 KiB over for each.
size=$(stat -L -c %s "$static" "${emulator[@]}" | awk '{ sum += $1 + 65536 } END { print sum }')
mkdir "$work/root" && mount -t tmpfs -o "size=$size,mode=755" volreport-alone "$work/root" || exit 1
cp "$static" "$work/root/volreport"
inside=(/volreport)
if [ ${#emulator[@]} -gt 0 ]; then
  cp "${emulator[0]}" "$work/root/emulator"
  inside=(/emulator /volreport)
fi
chmod 755 "$work/root"/*
echo "root holds: $(cd "$work/root" && echo *)"

id=$(stat -f -c %i "$work/root")
expected="GetVolumeInformation() should be fine!
Volume Name: 
Serial Number: $(((16#$id >> 32) & 0xFFFFFFFF))
File System Name: tmpfs
Max Component Length: $(stat -f -c %l "$work/root")
File system flags: 0X00000003
status 0"
failed=0
for user in root nobody; do
  userspec=()
  [ "$user" = nobody ] && userspec=(--userspec=65534:65534)
  got=$(chroot "${userspec[@]}" "$work/root" "${inside[@]}" 2>&1; echo "status $?")
  if [ "$got" = "$expected" ]; then
    echo "ok alone as $user"
  else
    echo "FAIL alone as $user: expected"
    sed 's/^/    /' <<<"$expected"
    echo "  got"
    sed 's/^/    /' <<<"$got"
    failed=1
  fi
done
exit $failed
