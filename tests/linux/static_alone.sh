#!/usr/bin/env bash
# The static program alone in an empty root, as root and as nobody: no C
# library, no loader, no /proc. Under an emulator the root holds the emulator
# too (itself static), and no sysroot. The report must be whole, each line in
# its place: the tmpfs the test mounted, its serial as stat -f sees f_fsid
# from outside, its length as a name of that many bytes made, and its flag
# word held against what the kernel did there (try-abilities, run from
# outside first).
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
# A tmpfs's trials decide every bit but integrity: no medium is under it.
# qemu-user passes on no ioctl it does not know (fscrypt's among them) and
# maps nothing MAP_SYNC: what it cannot pass is not the kernel's answer.
excused=0x04000000 why="a tmpfs has no medium under it to flip a byte in"
if [ ${#emulator[@]} -gt 0 ]; then
  excused=$((excused | 0x00020000 | 0x20000000))
  why="$why; under ${emulator[0]##*/}, the fscrypt policy and MAP_SYNC cannot be tried"
fi
floor=$((abilities_answered & ~excused))
undecided=$(undecided_bits "$trials" $floor) || { echo "FAIL: the trials decide too little:"; echo "$undecided"; exit 1; }
undecided=$(undecided_bits "$trials" $excused | cut -d ' ' -f 1 | tr '\n' ' ')
[ -z "$undecided" ] || echo "skip: bits not proved: ${undecided% } ($why)"
id=$(stat -f -c %i "$work/root")
# The whole report, line by line, and the status; the length N as a name of
# N bytes made there and one of N + 1 refused, the word as the trials found.
expected="GetVolumeInformation() should be fine!
Volume Name: 
Serial Number: $(((16#$id >> 32) & 0xFFFFFFFF))
File System Name: tmpfs"
failed=0
for user in root nobody; do
  userspec=()
  [ "$user" = nobody ] && userspec=(--userspec=65534:65534)
  got=$(chroot "${userspec[@]}" "$work/root" "${inside[@]}" 2>&1; echo "status $?")
  length=$(sed -n 's/^Max Component Length: //p' <<<"$(sed -n 5p <<<"$got")")
  word=$(sed -n 's/^File system flags: //p' <<<"$(sed -n 6p <<<"$got")")
  problems=""
  if [ "$(wc -l <<<"$got")" != 7 ] || [ "$(head -n 4 <<<"$got")" != "$expected" ] ||
    [ "$(sed -n 7p <<<"$got")" != "status 0" ] || ! [[ $word =~ ^0X[0-9A-F]{8}$ ]]; then
    problems="the report is not six lines in place, then status 0"
  elif ! tried=$(name_length_trial "$work/root" "$length"); then
    problems="component length $length, but $tried"
  elif problems=$(hold_word "$word" "$trials"); then
    echo "ok alone as $user: $word, length $length ($tried)"
    continue
  fi
  sed 's/^/  /' <<<"$problems"
  echo "FAIL alone as $user: expected"
  sed 's/^/    /' <<<"$expected"
  echo "    Max Component Length: (a name of that many bytes made, one more refused)"
  echo "    File system flags: (0X, eight digits, held to the trials)"
  echo "    status 0"
  echo "  got"
  sed 's/^/    /' <<<"$got"
  failed=1
done
exit $failed
