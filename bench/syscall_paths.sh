#!/usr/bin/env bash
# The system calls of one query on each of its paths, from the open of "/" to
# the report's first write (or, for a report beyond ASCII, the dup of standard
# output that gathers it), for each link of the program: on this
# machine's root (the direct path); chrooted as nobody into a directory below
# a labelled ext4 volume's root, with no /proc (statmount refused, no table:
# the magic number), and with a /proc and statmount refused (process 1's
# table); with the label ioctl refused and udev's record of the device in the
# root; and as root with /dev and /sys but no record (the superblock).
#   syscall_paths.sh BUILD-DIR   (as root, in a mount namespace of its own)
set -eu
build=$1
work=$(mktemp -d)
trap 'umount -q -R "$work/volume" 2>/dev/null; rm -rf "$work"' EXIT
truncate -s 32M "$work/volume.img"
mkfs.ext4 -q -F -L "vr bench" "$work/volume.img"
mkdir "$work/volume" && mount -o loop "$work/volume.img" "$work/volume"
root=$work/volume/root
mkdir -p "$root/bin" "$root/dev" "$root/sys" "$root/proc" "$root/run/udev/data"
cp "$build/volreport" "$build/volreport-static" "$build/tests/linux/seccomp-refuse" "$root/bin/"
libc=$(ldd "$build/volreport" | sed -n 's/.*libc\.so\.6 => \([^ ]*\) .*/\1/p')
for lib in $(ldd "$build/volreport" "$build/tests/linux/seccomp-refuse" "$(dirname "$libc")/libblkid.so.1" |
  grep -o '/[^ ]* (0x' | cut -d' ' -f1 | sort -u) "$(dirname "$libc")/libblkid.so.1"; do
  cp -L --parents "$lib" "$root"
done
chmod -R a+rX "$root"
record=$root/run/udev/data/b$(stat -c '%Hd:%Ld' "$work/volume")

count() { # count PATH-NAME COMMAND...
  local name=$1
  shift
  strace -f -qq -o "$work/trace" "$@" >"$work/out" 2>&1 || true
  grep -q '^Volume Name' "$work/out" || { echo "FAIL: $name: no report: $(cat "$work/out")"; return 1; }
  awk -v name="$name" -v program="$program" '
    /openat\(AT_FDCWD, "\/", O_RDONLY\|O_CLOEXEC\|O_PATH\|O_DIRECTORY/ { on = 1; n = 0; delete c }
    on && (/write\(1,/ || /dup\(1\)/) { on = 0 }
    on { sub(/^[0-9]+ +/, ""); call = $0; sub(/\(.*/, "", call); if (call ~ /^[a-z_0-9]+$/) { n++; c[call]++ } }
    END {
      PROCINFO["sorted_in"] = "@ind_str_asc"
      list = ""
      for (k in c) list = list k (c[k] > 1 ? " x" c[k] : "") ", "
      sub(/, $/, "", list)
      printf "%-17s %-27s %4d  %s\n", program, name, n, list
    }' "$work/trace"
}

printf '%-17s %-27s %4s  %s\n' program path calls "(libblkid's loading makes the superblock's brk, mmap and getrandom)"
as_nobody=(chroot --userspec=65534:65534 "$root" /bin/seccomp-refuse)
for program in volreport volreport-static; do
  count "direct" "$build/$program"
  count "nobody, no /proc" "${as_nobody[@]}" -- "/bin/$program"
  mount -t proc proc "$root/proc"
  count "nobody, statmount refused" "${as_nobody[@]}" statmount=EPERM -- "/bin/$program"
  umount "$root/proc"
  printf 'E:ID_FS_LABEL_ENC=vr\\x20bench\nE:ID_FS_UUID=7B37-E44D\n' >"$record"
  count "udev's record, no ioctl" chroot "$root" /bin/seccomp-refuse label=ENOTTY -- "/bin/$program"
  rm -f "$record"
  mount --bind /dev "$root/dev" && mount -t sysfs sysfs "$root/sys"
  count "superblock, as root" chroot "$root" /bin/seccomp-refuse label=ENOTTY -- "/bin/$program"
  umount "$root/sys" "$root/dev"
done
