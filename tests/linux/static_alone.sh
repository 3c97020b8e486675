#!/usr/bin/env bash
# The static program alone in an empty root, as root and as nobody: no C
# library, no loader, no /proc. Under an emulator the root holds the emulator
# too (itself static), and no sysroot. The report is the volume's as stat -f
# sees it from outside, its flag word held against what the kernel did there
# (try-abilities, run from outside first).
#   static_alone.sh STATIC TRY-ABILITIES [EMULATOR...]
set -u
static=$(readlink -f "$1")
try=$(readlink -f "$2")
shift 2
emulator=()
[ $# -gt 0 ] && emulator=("$(readlink -f "$(command -v "$1")")")

if [ "$(id -u)" != 0 ]; then
  echo "skip: chroots and mounts need root"
  exit 77
fi
. "$(dirname "$0")/private_mounts.sh"
private_mounts "$static" "$try" "${emulator[@]}"
. "$(dirname "$0")/../abilities.sh"
work=$(mktemp -d)
trap 'umount -q "$work/root"; rm -rf "$work"' EXIT

# A tmpfs of its own as the root, so the program and the emulator are all
# there is in it; sized for them (emulators grow), with 64 KiB over for each,
# and 8 MiB for the trials' files, gone before the program runs.
size=$(stat -L -c %s "$static" "${emulator[@]}" | awk '{ sum += $1 + 65536 } END { print sum + 8388608 }')
mkdir "$work/root" && mount -t tmpfs -o "size=$size,mode=755" volreport-alone "$work/root" || exit 1
cp "$static" "$work/root/volreport"
inside=(/volreport)
if [ ${#emulator[@]} -gt 0 ]; then
  cp "${emulator[0]}" "$work/root/emulator"
  inside=(/emulator /volreport)
fi
chmod 755 "$work/root"/*
echo "root holds: $(cd "$work/root" && echo *)"

trials=$("${emulator[@]}" "$try" "$work/root") || { echo "FAIL: try-abilities"; exit 1; }
id=$(stat -f -c %i "$work/root")
expected="GetVolumeInformation() should be fine!
Volume Name: 
Serial Number: $(((16#$id >> 32) & 0xFFFFFFFF))
File System Name: tmpfs
Max Component Length: $(stat -f -c %l "$work/root")
status 0"
failed=0
for user in root nobody; do
  userspec=()
  [ "$user" = nobody ] && userspec=(--userspec=65534:65534)
  got=$(chroot "${userspec[@]}" "$work/root" "${inside[@]}" 2>&1; echo "status $?")
  word=$(sed -n 's/^File system flags: //p' <<<"$got")
  problems=""
  if [ "$(grep -v '^File system flags: ' <<<"$got")" = "$expected" ] && [ -n "$word" ] &&
    problems=$(hold_word "$word" "$trials"); then
    echo "ok alone as $user: $word"
  else
    [ -n "$problems" ] && sed 's/^/  /' <<<"$problems"
    echo "FAIL alone as $user: expected"
    sed 's/^/    /' <<<"$expected"
    echo "  got"
    sed 's/^/    /' <<<"$got"
    failed=1
  fi
done
exit $failed
