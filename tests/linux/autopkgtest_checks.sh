#!/usr/bin/env bash
# The autopkgtest's checks (debian/tests) catch a wrong report. Its tests run
# as nobody in a root of their own: an ext4 volume made here with a label and
# UUID, loop-mounted and chrooted into at its mount point (the system's /usr,
# /etc, /dev and /sys bound in), with a real systemd-udevd's record of its
# device in a /run of a private mount namespace. First the program itself,
# which every test must pass, its serial the UUID written folded and its label
# the one written; then the same root without udev's record, where the
# identity test must skip (77); then, as `volreport` on PATH, wrappers that
# change one thing of its report, each of which must fail the tests that
# hold that thing and pass the rest.
#   autopkgtest_checks.sh VOLREPORT
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
label=vr-apt-root
uuid=5b2e8c14-7d3a-4f61-9e08-a1b2c3d4e5f6

if [ "$(id -u)" != 0 ]; then
  echo "skip: the loop-mounted root, its chroot and udev need root"
  exit 77
fi
udevd=$(command -v systemd-udevd || ls /usr/lib/systemd/systemd-udevd /lib/systemd/systemd-udevd 2>/dev/null | head -n 1)
[ -n "$udevd" ] || { echo "FAIL: systemd-udevd is missing (scripts/setup installs udev)"; exit 1; }
for tool in udevadm losetup mkfs.ext4 blkid lsblk findmnt chroot; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
. "$here/private_mounts.sh"
private_mounts "$@"
. "$source_dir/tests/uuid_serial.sh"

die() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
root=$work/root
loop=""
own_run=""
# udev takes back the links it made in /dev for the device before it goes.
# Only our own udevd is told to go: until /run is ours, its control socket
# is the host's.
cleanup() {
  if [ -n "$own_run" ]; then
    [ -z "$loop" ] || { udevadm trigger --action=remove "$loop" 2>/dev/null && udevadm settle; }
    udevadm control --exit 2>/dev/null
    umount -q /run
  fi
  umount -q -R "$root" 2>/dev/null
  umount -q "$work/run" 2>/dev/null
  [ -z "$loop" ] || losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 96M "$work/root.img" && mkfs.ext4 -q -L "$label" -U "$uuid" "$work/root.img" || die "mkfs.ext4"
loop=$(losetup -f --show "$work/root.img") || die "no loop device"
mkdir "$root" && mount "$loop" "$root" || die "mount $loop"
[ "$(blkid -p -s UUID -o value "$loop")" = "$uuid" ] || die "blkid does not read the UUID written on $loop"

# udev's record of the volume's device, in a /run no one else sees.
mkdir -p "$work/run" && mount -t tmpfs -o mode=755 vr-run "$work/run" && mkdir "$work/run/udev" &&
  mount --bind "$work/run" /run || die "a /run of our own"
own_run=1
"$udevd" --daemon --resolve-names=never 2>"$work/udevd.log" || { cat "$work/udevd.log"; die "systemd-udevd"; }
udevadm trigger --action=add "$loop" && udevadm settle || die "udevadm"
record=/run/udev/data/b$(cat "/sys/class/block/${loop#/dev/}/dev")
grep -q "^E:ID_FS_UUID=$uuid$" "$record" || die "udev's record of $loop ($record) has not the UUID written"

# The root: the system's programs bound in, the tests and the program its own.
for top in bin sbin lib lib32 lib64 libx32 usr etc dev sys run; do
  [ -e "/$top" ] || continue
  mkdir -p "$root/$top" && mount --rbind "/$top" "$root/$top" || die "bind /$top"
done
mkdir -p "$root/proc" "$root/tmp" "$root/var/tmp" "$root/src/debian" "$root/src/tests" "$root/vr-bin" &&
  chmod 1777 "$root/tmp" "$root/var/tmp" && mount -t proc proc "$root/proc" &&
  cp -r "$source_dir/debian/tests" "$root/src/debian/" &&
  cp "$source_dir/tests/abilities.sh" "$source_dir/tests/uuid_serial.sh" "$root/src/tests/" &&
  cp "$program" "$root/vr-bin/volreport.real" || die "the root's files"

# run_tests NAME WANT: each test as nobody with the volreport in /vr-bin;
# WANT is the status each must end with (report, root-identity, abilities).
cases=0
failed=0
run_tests() {
  local name=$1 want=($2) test n=0 got status
  for test in report root-identity abilities; do
    cases=$((cases + 1))
    got=$(chroot --userspec=65534:65534 "$root" /usr/bin/env -i PATH=/vr-bin:/usr/bin:/bin HOME=/nonexistent \
      AUTOPKGTEST_TMP=/tmp /bin/bash -c 'cd /src && exec bash debian/tests/"$1"' - "$test" 2>&1 </dev/null)
    status=$?
    if [ "$status" != "${want[n]}" ]; then
      failed=$((failed + 1))
      echo "FAIL $name: $test ended with status $status, not ${want[n]}:"
      sed 's/^/    /' <<<"$got"
    elif [ "$status" = 1 ] && ! grep -q '^FAIL: ' <<<"$got"; then
      failed=$((failed + 1))
      echo "FAIL $name: $test failed, but named no check:"
      sed 's/^/    /' <<<"$got"
    else
      echo "ok $name: $test $status$(grep -m 1 '^FAIL: \|^skip: [^u]' <<<"$got" | sed 's/^/ (/; s/$/)/')"
    fi
    output[$test]=$got
    n=$((n + 1))
  done
}
declare -A output=()

ln -sf volreport.real "$root/vr-bin/volreport"
run_tests program "0 0 0"
# The label and serial the identity test held are those written, not only
# what udev read.
grep -q "^ok: label '$label', type ext4, serial $(uuid_serial "$uuid") from UUID $uuid of " <<<"${output[root-identity]}" ||
  { failed=$((failed + 1)); echo "FAIL program: root-identity did not hold label $label, type ext4 and serial $(uuid_serial "$uuid"):"; sed 's/^/    /' <<<"${output[root-identity]}"; }
# The length abilities held is the one the kernel refused past, as tried.
grep -q "^component length 255: a name of 255 bytes made, one of 256 refused (ENAMETOOLONG)$" <<<"${output[abilities]}" ||
  { failed=$((failed + 1)); echo "FAIL program: abilities did not hold the component length 255 by trial:"; sed 's/^/    /' <<<"${output[abilities]}"; }
cases=$((cases + 1))
cases=$((cases + 1))

# No udev record: the identity test says so and skips.
umount -R "$root/run" || die "umount $root/run"
run_tests "no udev record" "0 77 0"
grep -q '^skip: udev keeps no record of ' <<<"${output[root-identity]}" ||
  { failed=$((failed + 1)); echo "FAIL no udev record: root-identity did not say why it skipped"; }
cases=$((cases + 1))
mount --rbind /run "$root/run" || die "bind /run"

# The serial as a UUID read big-endian folds to: a plausible wrong fold.
h=${uuid//-/}
wrong_serial=$(((16#${h:0:8} ^ 16#${h:16:8}) & 0xFFFFFFFF))
[ "$wrong_serial" != "$(uuid_serial "$uuid")" ] || die "the wrong fold is the right one"
# name | statuses (report, root-identity, abilities) | bash that changes $out (the
# report's text, its last newline gone), or does more
while IFS='|' read -r name want change; do
  [ -n "$name" ] || continue
  printf '#!/bin/bash\nout=$(/vr-bin/volreport.real)\n%s\nprintf "%%s\\n" "$out"\n' "$change" >"$root/vr-bin/volreport.wrapper"
  chmod 755 "$root/vr-bin/volreport.wrapper"
  ln -sf volreport.wrapper "$root/vr-bin/volreport"
  run_tests "$name" "$want"
done <<CASES
the program's own, through the wrapper|0 0 0|:
another label|0 1 0|out=\${out/Volume Name: $label/Volume Name: vr-apt-roof}
no label|0 1 0|out=\${out/Volume Name: $label/Volume Name: }
the UUID folded big-endian|0 1 0|out=\${out/Serial Number: $(uuid_serial "$uuid")/Serial Number: $wrong_serial}
the magic number's name|0 1 0|out=\${out/File System Name: ext4/File System Name: ext2/ext3/ext4}
another type's name|0 1 0|out=\${out/File System Name: ext4/File System Name: ext3}
the component length in bytes of six|0 0 1|out=\${out/Max Component Length: 255/Max Component Length: 1530}
a component length one short|0 0 1|out=\${out/Max Component Length: 255/Max Component Length: 254}
a component length one long|0 0 1|out=\${out/Max Component Length: 255/Max Component Length: 256}
a serial past 32 bits|1 1 0|out=\${out/Serial Number: $(uuid_serial "$uuid")/Serial Number: 4294967296}
the flag word in lower case|1 0 1|out="\${out%%File system flags: *}File system flags: 0x\$(printf %08x \$((\${out##*: })))"
case-sensitive search clear|0 0 1|w=\${out##*: }; out="\${out%%File system flags: *}File system flags: \$(printf 0X%08X \$((w & ~0x1)))"
hard links clear|0 0 1|w=\${out##*: }; out="\${out%%File system flags: *}File system flags: \$(printf 0X%08X \$((w & ~0x400000)))"
sparse files clear|0 0 1|w=\${out##*: }; out="\${out%%File system flags: *}File system flags: \$(printf 0X%08X \$((w & ~0x40)))"
read-only set|0 0 1|w=\${out##*: }; out="\${out%%File system flags: *}File system flags: \$(printf 0X%08X \$((w | 0x80000)))"
a bit no Linux question answers|0 0 1|w=\${out##*: }; out="\${out%%File system flags: *}File system flags: \$(printf 0X%08X \$((w | 0x100)))"
a word on standard error|1 0 0|echo warning >&2
exit status 1|1 1 1|trap 'exit 1' EXIT
a seventh line|1 0 0|out+=\$'\\n'
no newline at the end|1 0 0|printf %s "\$out"; exit 0
the failure line|1 1 1|out="GetVolumeInformation() failed, error 5"
CASES

echo "$cases cases, $failed failures"
[ "$failed" = 0 ]
