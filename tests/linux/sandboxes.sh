#!/usr/bin/env bash
# The program where users really run it: chroots into a directory that is not
# a mount point, as root and as a user, with and without a /proc; system calls
# refused as container profiles and emulators refuse them; an overlay root and
# a fuse root. Each case runs in a private mount namespace of its own and
# expects the report, with the file system's exact name where something in
# view names the mount and its family where nothing does, or a failure code.
# Every case runs each program given: the dynamic one and its static twin.
# Each root's flag word is held once against what the kernel did there
# (try-abilities); a case that refuses the word's questions expects their
# bits clear and the report standing.
#   sandboxes.sh SECCOMP-REFUSE TRY-ABILITIES VOLREPORT...
set -u
args=("$@")
refuse=$(readlink -f "$1")
try=$(readlink -f "$2")
shift 2
programs=()
for program in "$@"; do programs+=("$(readlink -f "$program")"); done

if [ "$(id -u)" != 0 ]; then
  echo "skip: chroots, mounts and namespaces need root"
  exit 77
fi
for tool in unshare chroot mkfs.ext4 mkfs.btrfs btrfs bindfs findmnt; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
. "$(dirname "$0")/private_mounts.sh"
. "$(dirname "$0")/../abilities.sh"
private_mounts "${args[@]}"

work=$(mktemp -d)
# In name order, the roots (bound, fuse, overlay) go before the volume they rest on.
trap 'umount -q -R "$work"/* 2>/dev/null; rm -rf "$work"' EXIT
die() { echo "FAIL: $*"; exit 1; }

# A volume of our own, so every value is known: ext4, labelled, with the
# programs and what they link in a tree below its root; made for encryption,
# so that refusing that question shows.
truncate -s 64M "$work/volume.img"
mkfs.ext4 -q -F -L sandbox -O encrypt "$work/volume.img" >/dev/null || die "mkfs.ext4"
mkdir "$work/volume" && mount -o loop "$work/volume.img" "$work/volume" || die "loop mount"
tree=$work/volume/tree
mkdir -p "$tree/bin" "$tree/proc"
for program in "${programs[@]}"; do cp "$program" "$tree/bin/"; done
cp "$refuse" "$tree/bin/seccomp-refuse"
for lib in $(for p in "${programs[@]}" "$refuse"; do ldd "$p"; done 2>/dev/null |
  grep -o '/[^ ]* (0x' | cut -d' ' -f1 | sort -u); do
  cp -L --parents "$lib" "$tree"
done
chmod -R a+rX "$tree"

# The same tree as roots of other kinds: a bind mount (a container's root),
# an overlay with the tree as its lower layer, and bindfs over fuse. The
# overlay's upper layer is on the volume too: where /tmp is itself on an
# overlay (a container's root), the kernel takes no upper layer there.
mkdir "$work/bound" "$work/overlay" "$work/volume/upper" "$work/volume/ovlwork" "$work/fuse"
mount --bind "$tree" "$work/bound" || die "bind mount"
mount -t overlay overlay -o "lowerdir=$tree,upperdir=$work/volume/upper,workdir=$work/volume/ovlwork" \
  "$work/overlay" || die "overlay mount"
bindfs --no-allow-other "$tree" "$work/fuse" || die "bindfs"
# And a btrfs subvolume as a root of its own, the tree copied in: its files'
# device is the subvolume's, which no mount-table line shows, and its
# checksums and compression hang on its options.
truncate -s 128M "$work/btrfs.img"
mkfs.btrfs -q -f "$work/btrfs.img" >/dev/null || die "mkfs.btrfs"
mkdir "$work/btrfs-top" "$work/btrfs" && mount -o loop "$work/btrfs.img" "$work/btrfs-top" &&
  btrfs -q subvolume create "$work/btrfs-top/sub" >/dev/null && umount "$work/btrfs-top" &&
  mount -o loop,subvol=sub "$work/btrfs.img" "$work/btrfs" && cp -a "$tree/." "$work/btrfs/" ||
  die "the btrfs subvolume"

# The report that a root dir should give, with NAME as its file system.
expected() { # expected DIR NAME LABEL FLAGS
  local id
  id=$(stat -f -c %i "$1")
  printf 'GetVolumeInformation() should be fine!\nVolume Name: %s\nSerial Number: %s\n' \
    "$3" "$(((16#$id >> 32) & 0xFFFFFFFF))"
  printf 'File System Name: %s\nMax Component Length: %s\nFile system flags: 0X%08X\n' \
    "$2" "$(stat -f -c %l "$1")" "$4"
}
# The bits whose questions these refusals refuse: fgetxattr asks for ACLs
# and user xattrs, name_to_handle_at for file handles, quotactl_fd for
# quotas, the fscrypt ioctl for encryption, statx for DAX.
refused_bits() { # refused_bits RULE,...
  local bits=0 rule
  for rule in ${1//,/ }; do
    case ${rule%%=*} in
      xattr) bits=$((bits | 0x00800008)) ;;
      handle) bits=$((bits | 0x01000000)) ;;
      quotactl) bits=$((bits | 0x00000020)) ;;
      fscrypt) bits=$((bits | 0x00020000)) ;;
      statx) bits=$((bits | 0x20000000)) ;;
    esac
  done
  echo "$bits"
}
[ "$(findmnt -n -o FSTYPE -T "$tree")" = ext4 ] || die "the volume is not ext4"
for dir in bound overlay fuse; do
  [ "$(findmnt -n -o TARGET -T "$work/$dir")" = "$work/$dir" ] || die "$dir is not a mount point"
done

# 90 nested directories of 200 spaces: a mount at the bottom has a mount point
# longer than PATH_MAX, and a mount-table line (72,153 bytes, each space
# written \040) longer than any the reader holds.
mkdir "$work/deep" || die "mkdir deep"
(cd "$work/deep" && for _ in $(seq 90); do mkdir "$(printf '%200s' '')" && cd "$(printf '%200s' '')" || exit 1; done) ||
  die "the deep directories"

# run PROGRAM ROOT USER PROC REFUSALS: PROGRAM chrooted into ROOT as USER (root or
# nobody). PROC: none; shared, a /proc of a new pid namespace whose process 1
# stays outside the chroot, in this mount namespace; deep, the same with a
# mount at the bottom of the deep directories (mount's -c: the path as given,
# a relative one, since no call takes the whole); other, a /proc whose
# process 1 is in another mount namespace; made-up, a plain directory whose
# mount tables name the root's mount btrfs; made-up-long, the same with a type
# longer than any name; made-up-fifo, one whose tables are FIFOs.
run() {
  local program=$1 root=$2 user=$3 proc=$4 refusals=$5
  local userspec=() rules=()
  [ "$user" = nobody ] && userspec=(--userspec=65534:65534)
  [ "$refusals" != - ] && IFS=, read -r -a rules <<<"$refusals"
  # nofile=N is no refusal but RLIMIT_NOFILE, with no descriptor open past
  # standard error, as a plain program has them.
  local limit=() rule kept=()
  for rule in "${rules[@]}"; do
    case $rule in
      nofile=*) limit=(bash -c 'exec 3>&- 4>&- 5>&-; ulimit -n "$0" && exec "$@"' "${rule#nofile=}") ;;
      *) kept+=("$rule") ;;
    esac
  done
  rules=("${kept[@]}")
  local command=("${limit[@]}" chroot "${userspec[@]}" "$root" /bin/seccomp-refuse "${rules[@]}" -- "/bin/$program")
  case $proc in
    none) unshare -m --propagation private "${command[@]}" ;;
    other)
      unshare -m --propagation private bash -c 'mount -t proc proc "$0/proc" && exec "$@"' \
        "$root" "${command[@]}" ;;
    shared)
      # Process 1 is this bash; its last command is not the program, so it
      # does not exec into the chroot.
      unshare -m --propagation private --pid --fork bash -c \
        'mount -t proc proc "$0/proc" && "$@"; status=$?; exit $status' "$root" "${command[@]}" ;;
    made-up-fifo)
      # Tables that are FIFOs, with no writer: no answer, and no wait.
      unshare -m --propagation private bash -c 'mount -t tmpfs vr-proc "$0/proc" && mkdir "$0/proc/self" "$0/proc/1" &&
        mkfifo "$0/proc/self/mountinfo" "$0/proc/1/mountinfo" && exec timeout 20 "$@"' "$root" "${command[@]}" ;;
    made-up | made-up-long)
      local line type=btrfs
      # A type longer than any name a kernel gives: no table a kernel wrote.
      [ "$proc" = made-up-long ] && type=$(printf '%300s' '' | tr ' ' x)
      line="$(findmnt -n -o ID -T "$root") 1 $(stat -c %Hd:%Ld "$root") / / rw shared:1 - $type /dev/vr rw,ssd,subvol=/"
      unshare -m --propagation private bash -c 'mount -t tmpfs vr-proc "$0/proc" && mkdir "$0/proc/self" "$0/proc/1" &&
        echo "$1" >"$0/proc/self/mountinfo" && echo "$1" >"$0/proc/1/mountinfo" && shift && exec "$@"' \
        "$root" "$line" "${command[@]}" ;;
    deep)
      unshare -m --propagation private --pid --fork bash -c '
        cd "$1" && for _ in $(seq 90); do cd "$(printf "%200s" "")" || exit 1; done &&
          mount -c -t tmpfs vr-deep . && cd / &&
          [ "$(awk "length > 65535" /proc/self/mountinfo | wc -l)" = 1 ] &&
          mount -t proc proc "$0/proc" || { echo "no deep mount"; exit 1; }
        shift; "$@"; status=$?; exit $status' "$root" "$work/deep" "${command[@]}" ;;
  esac
}

# The flag word of each root with nothing refused, held against what the
# kernel did there.
declare -A base=()
for root in nested bound overlay fuse btrfs; do
  dir=$work/$root
  [ "$root" = nested ] && dir=$tree
  word=$(chroot "$dir" "/bin/${programs[0]##*/}" | sed -n 's/^File system flags: //p')
  trials=$("$try" "$dir") || die "try-abilities on the $root root"
  # bindfs does what the volume under it does, which no question of a FUSE
  # mount tells: sparse files, hard links, POSIX unlink and rename.
  unheld=0
  [ "$root" = fuse ] && unheld=0x00400440
  problems=$(hold_word "$word" "$trials" $unheld) || die "the $root root's word $word, against what the kernel did: $problems"
  echo "ok $root: $word holds against the trials"
  base[$root]=$((16#${word#0X}))
done
[ $((base[bound] & 0x00820008)) = $((0x00820008)) ] ||
  die "the volume should have ACLs, xattrs and encryption for the refusals to show"
[ $((base[btrfs] & 0x04000010)) = $((0x04000010)) ] ||
  die "btrfs should have checksums and compression with its options in sight"

family=ext2/ext3/ext4
# The programs' ELF machine (e_machine, two bytes at 18): 3e 00 is x86-64.
machine=$(od -An -tx1 -j18 -N2 "${programs[0]}" | xargs)
failed=0
cases=0
# name                       root     user    proc    refused                   name|error   label
while read -r name root user proc refusals want label; do
  case $name in "" | "#"*) continue ;; esac
  [ "$label" = - ] && label=
  case $refusals in
    *statx=EPERM*)
      # The device then comes from the C library's fstat alone, which must not
      # be statx itself: on x86_64 glibc's is newfstatat (seen with strace);
      # on i386 it is statx, which takes only ENOSYS for a no (and the
      # dynamic loader's own stat of the C library fails). The programs'
      # machine decides, not the host's: i386 programs run here too.
      [ "$machine" = "3e 00" ] || { echo "skip $name: this C library's fstat may be statx"; continue; } ;;
  esac
  dir=$work/$root
  [ "$root" = nested ] && dir=$tree
  if [ "${want#error=}" != "$want" ]; then
    expect="GetVolumeInformation() failed, error ${want#error=}"$'\n'
  else
    [ "$want" = family ] && want=$family
    flags=${base[$root]}
    [ "$refusals" != - ] && flags=$((flags & ~$(refused_bits "$refusals")))
    # btrfs's checksums and compression are not claimed where its options
    # are out of sight: statmount refused, and no table, or no mount id to
    # find its line by.
    if [ "$root" = btrfs ] && [[ $refusals == *statmount=* ]] &&
      { [ "$proc" = none ] || [[ $refusals == *statx=* ]]; }; then
      flags=$((flags & ~0x04000010))
    fi
    expect=$(expected "$dir" "$want" "$label" "$flags")$'\n'
  fi
  for program in "${programs[@]}"; do
    program=${program##*/}
    cases=$((cases + 1))
    got=$(run "$program" "$dir" "$user" "$proc" "$refusals" 2>&1; echo "status $?")
    if [ "$got" = "${expect}status 0" ]; then
      echo "ok $name ($program)"
    else
      echo "FAIL $name ($program): expected"
      printf '%sstatus 0\n' "$expect" | sed 's/^/    /'
      echo "  got"
      printf '%s\n' "$got" | sed 's/^/    /'
      failed=$((failed + 1))
    fi
  done
done <<'CASES'
# A chroot into a directory that is not a mount point. Root may ask the kernel
# for any mount; a user may not ask for one out of sight, and sees it only in
# process 1's table, or not at all.
nested-root-no-proc          nested   root    none    -                         ext4         sandbox
nested-user-no-proc          nested   nobody  none    -                         family       sandbox
nested-root-proc-shared      nested   root    shared  -                         ext4         sandbox
nested-user-proc-shared      nested   nobody  shared  -                         ext4         sandbox
nested-root-proc-other       nested   root    other   -                         ext4         sandbox
nested-user-proc-other       nested   nobody  other   -                         family       sandbox
nested-statmount-refused     nested   root    shared  statmount=EPERM           ext4         sandbox
nested-nothing-in-view       nested   root    other   statmount=EPERM           family       sandbox
# A container's root, with what its profile or emulator refuses.
bound-user                   bound    nobody  other   -                         ext4         sandbox
statmount-eperm              bound    root    other   statmount=EPERM           ext4         sandbox
statmount-enosys             bound    root    other   statmount=ENOSYS          ext4         sandbox
statx-enosys                 bound    root    other   statx=ENOSYS              ext4         sandbox
statx-and-statmount-enosys   bound    nobody  other   statx=ENOSYS,statmount=ENOSYS ext4     sandbox
# With statx refused there is no mount id: process 1's table is read by the
# device, whose mounts all share one superblock, so one type. (ENOSYS: on
# i386 the C library's fstat is statx too, and takes only that for a no.)
nested-statx-refused         nested   root    shared  statx=ENOSYS              ext4         sandbox
nested-user-statx-refused    nested   nobody  shared  statx=ENOSYS,statmount=EPERM ext4      sandbox
statmount-refused-no-proc    bound    root    none    statmount=EPERM           family       sandbox
# A table that names another kind than the volume's magic is not the volume's.
made-up-table                nested   root    made-up statmount=EPERM           family       sandbox
made-up-long-type            nested   root    made-up-long statmount=EPERM      family       sandbox
made-up-fifo-tables          nested   root    made-up-fifo statmount=EPERM      family       sandbox
# statx refused with EPERM, as older container profiles refused it: no mount
# id, and the device from fstat.
nested-statx-eperm           nested   root    shared  statx=EPERM               ext4         sandbox
nested-user-statx-eperm      nested   nobody  shared  statx=EPERM,statmount=EPERM ext4       sandbox
# A mount-table line longer than any the reader holds, after the root's: the
# match stands.
deep-mount-statmount-refused nested   root    deep    statmount=EPERM           ext4         sandbox
deep-mount-user              nested   nobody  deep    statmount=EPERM           ext4         sandbox
deep-mount-statx-refused     nested   root    deep    statx=ENOSYS              ext4         sandbox
# Descriptors as few as the query needs (standard input, output and error, the
# root, one mount table at a time): the program's own output takes none of them.
nofile-6-statmount-refused   bound    root    other   statmount=EPERM,nofile=6  ext4         sandbox
nofile-5-statmount-refused   bound    nobody  other   statmount=EPERM,nofile=5  ext4         sandbox
label-enosys                 bound    root    other   label=ENOSYS              ext4         -
label-eacces                 bound    root    other   label=EACCES              error=5      -
label-eperm                  bound    nobody  other   label=EPERM               error=5      -
statfs-eperm                 bound    root    other   statfs=EPERM              error=5      -
statfs-enosys                bound    nobody  none    statfs=ENOSYS             error=50     -
emulator                     bound    root    other   statmount=ENOSYS,label=ENOSYS ext4     -
# The flag word's questions refused, as profiles and emulators refuse them:
# their bits clear, the report standing.
questions-eperm              bound    root    other   xattr=EPERM,handle=EPERM,quotactl=EPERM,fscrypt=EPERM,inodeflags=EPERM ext4 sandbox
questions-enosys             bound    nobody  other   xattr=ENOSYS,handle=ENOSYS,quotactl=ENOSYS,fscrypt=ENOTTY ext4 sandbox
xattr-eacces                 nested   nobody  shared  xattr=EACCES              ext4         sandbox
fscrypt-eacces               nested   nobody  none    fscrypt=EACCES            family       sandbox
# Other roots a container has.
overlay-root                 overlay  root    none    -                         overlay      -
overlay-user                 overlay  nobody  other   statmount=EPERM           overlay      -
fuse-root                    fuse     root    none    -                         fuse         -
fuse-statmount-refused       fuse     root    other   statmount=EPERM           fuse         -
fuse-xattr-refused           fuse     root    none    xattr=EPERM               fuse         -
# A btrfs subvolume: its options found in the table by the old mount id where
# statmount gives none (refused here, as by kernels before 6.11 for options).
btrfs-root                   btrfs    root    none    -                         btrfs        -
btrfs-user                   btrfs    nobody  other   -                         btrfs        -
btrfs-statmount-refused      btrfs    root    other   statmount=ENOSYS          btrfs        -
btrfs-user-statmount-refused btrfs    nobody  other   statmount=EPERM           btrfs        -
btrfs-options-unseen         btrfs    root    none    statmount=ENOSYS          btrfs        -
btrfs-statx-refused          btrfs    root    other   statmount=ENOSYS,statx=ENOSYS btrfs    -
CASES

echo "$cases cases, $failed failures"
[ "$failed" = 0 ] && [ "$cases" -gt 0 ]
