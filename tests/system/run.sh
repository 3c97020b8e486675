#!/usr/bin/env bash
# Boots whole Debian systems as users run them, under qemu-system (TCG):
# systemd as PID 1, udev writing its own records, root found by
# root=LABEL=, FAT32, exFAT, NTFS and ext4 data volumes mounted by fstab
# by LABEL= (NTFS by automount; through ntfs-3g where the kernel has no
# ntfs3; ext4 with a feature the flag word tells), the package installed with apt from the local
# file where the release's C library meets its Depends, its autopkgtest run
# on the source package, and removed again (or, on an older release, apt's
# refusal and the release archive instead),
# and the programs run by a user logged in on the console in a logind
# session, and by root, each report held against the label and serial the
# test wrote on the volume and the guest's own findmnt and stat -f, and
# each flag word against what the kernel did when root tried each
# capability on that volume (tests/system/guest.sh); on Debian 13 and 12 also
# an SMB share of the test's own Samba, reached only through qemu in the
# server's namespace (smb_server.sh, guest_smb.sh). Trees come from tree.sh and
# are cached in the cache directory (scripts/cache-dir system); the systems boot side by side. The .deb
# and the source package are those users download, from build/debian/release
# (tests/debian/run.sh); the release archive is cpack's, of the preset.
#   run.sh [RELEASE-ARCH...]         (default: the amd64 systems; needs the presets
#                                    built and build/debian/release made)
#   run.sh trees [RELEASE-ARCH...]   only the trees, side by side (no build needed)
set -u
cd "$(dirname "$0")/../.."
source_dir=$PWD
cache=$(bash "$source_dir/scripts/cache-dir" system) || exit 1
work=$source_dir/build/system
here=$source_dir/tests/system
release_dir=$source_dir/build/debian/release

# release  arch   table  preset  qemu                 machine                  console
systems=$(cat <<'SYSTEMS'
trixie     arm64  gpt    arm64   qemu-system-aarch64  -M,virt,-cpu,cortex-a57  ttyAMA0
trixie     amd64  gpt    native  qemu-system-x86_64   -M,pc                    ttyS0
trixie     amd64  crypt  native  qemu-system-x86_64   -M,pc                    ttyS0
bookworm   amd64  dos    native  qemu-system-x86_64   -M,pc                    ttyS0
bullseye   amd64  gpt    native  qemu-system-x86_64   -M,pc                    ttyS0
SYSTEMS
)
# The data volumes: mount point, type, fstab type and options, label, size in MiB.
# FAT keeps its label in its code page (850 here, where Ä is 0x8E), as the
# system that labels it writes it; exFAT and NTFS keep UTF-16.
fat_label=$'VR FAT \x8e'
exfat_label="VR Datä"
ntfs_label="VR NTFS ü"
# Each volume's serial and the root's UUID, written when the volume is made:
# the reports are held against these, not against what udev or blkid read
# back. The top bits are set, and NTFS's two halves differ (the report's
# serial is its low half, as Windows gives it).
fat_id=C0FFEE12
exfat_serial=9ABCDEF0
ntfs_serial=A1B2C3D4E5F60718
root_uuid=76f1a5d2-3c4b-4e8f-9a01-b2c3d4e5f607
ext4_uuid=3e8d0c71-5f2a-4b96-8d13-c4e5f6a7b809
# The ext4 data volume of each release has what its kernel can do beyond a
# plain ext4 root: on 13 a casefolded root (made so in the guest, which
# needs its lost+found gone) and fscrypt; on 12 and 11 user quotas enforced
# (11's 5.10 has no quotactl_fd). Its root is the user's, as FAT's is.
ext4_made() { # ext4_made RELEASE: mke2fs's features|its extended options|the mount's options
  case $1 in
    trixie) echo "casefold,encrypt|root_owner=1000:1000|" ;;
    *) echo "quota|quotatype=usrquota,root_owner=1000:1000|usrquota," ;;
  esac
}
# ext4's serial is its f_fsid's first word, the UUID folded as the program
# folds any.
. "$source_dir/tests/uuid_serial.sh"
# The systems that also mount an SMB share of the test's own Samba
# (smb_server.sh, guest_smb.sh), and the label its "volume =" gives it.
share_systems="trixie-amd64 bookworm-amd64"
share_label="VR Freigabe ä€"
. "$here/zfs_host.sh"
. "$here/shares.sh"
# The stacks (LVM, LUKS2, RAID1) the guest makes on a disk of its own.
. "$here/stacks.sh"
# The system whose root is on LVM on LUKS2 (its table "crypt").
. "$here/crypt_root.sh"
# Whether the system booting (boot's table) has the served volumes, the pool
# and the stacks beside its root: the encrypted root's system checks its root.
extras() { [ "${table-}" != crypt ]; }
# Emulated, udev may name a disk's last partitions after systemd's 90 s.
owner=uid=1000,gid=1000,nofail,x-systemd.device-timeout=10min

for tool in mmdebstrap mke2fs mkfs.vfat mkfs.exfat tune.exfat mkfs.ntfs ntfslabel blkid sfdisk cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
only_trees=0
[ "${1:-}" = trees ] && { only_trees=1; shift; }
wanted=("$@")
# Debian 13 arm64 only when asked for: its tree alone takes 7 minutes of one
# processor under qemu-user, cold (maintainer scripts, the initrd), and its
# boot twice an amd64 one's, more than the test command's time on two
# processors leaves; the boot test's arm64 boards boot its kernels.
[ ${#wanted[@]} -eq 0 ] && wanted=(trixie-amd64 trixie-amd64-crypt bookworm-amd64 bullseye-amd64)
selected=()
while read -r release arch table rest; do
  [[ " ${wanted[*]} " == *" $(system_name "$release" "$arch" "$table") "* ]] || continue
  selected+=("$release $arch $table $rest")
done <<<"$systems"
mkdir -p "$work" "$cache"

# The release archive of a preset's build, as cpack makes it.
package() { # package PRESET
  local dir=$work/packages/$1
  rm -rf "$dir" && mkdir -p "$dir"
  cpack --config "$source_dir/build/$1/CPackConfig.cmake" -B "$dir" >"$dir.log" 2>&1 &&
    ls "$dir"/volreport-*-linux-*.tar.gz >/dev/null 2>&1 ||
    { cat "$dir.log"; return 1; }
}
# The .deb of ARCH that users download, built from the source package.
deb_of() { # deb_of ARCH
  ls "$release_dir"/volreport_*_"$1".deb 2>/dev/null | head -n 1
}

# FAT's label, in the boot sector (and its copy) and the root directory's
# volume entry, as the bytes of its code page: mkfs.vfat takes ASCII only.
fat_relabel() { # fat_relabel IMAGE LABEL
  LC_ALL=C perl -e '
    my ($path, $label) = @ARGV;
    open(my $f, "+<:raw", $path) or die "$path: $!";
    read($f, my $head, 4 << 20);
    my $new = sprintf("%-11s", $label);
    my $count = ($head =~ s/VR-FAT-XXXX/$new/g);
    die "the label was not found\n" if $count < 2;
    seek($f, 0, 0);
    print $f $head;
    close($f) or die "$path: $!";' "$1" "$2"
}

# took IMAGE LABEL UUID [OFFSET]: the volume holds the label and serial
# written, as blkid reads them off the image on this host.
took() {
  local label uuid
  label=$(blkid -p ${4:+-O "$4"} -s LABEL -o value "$1") && uuid=$(blkid -p ${4:+-O "$4"} -s UUID -o value "$1") ||
    { echo "blkid cannot read ${1##*/}${4:+ at $4}" >&2; return 1; }
  [ "$label" = "$2" ] && [ "${uuid^^}" = "${3^^}" ] ||
    { echo "${1##*/}: blkid reads label '$label' and UUID $uuid, where '$2' and $3 were written" >&2; return 1; }
}

# The disk of one system: root and the four data volumes as partitions (on
# MBR the last two logical ones, in an extended partition, each after a
# MiB for its link).
make_disk() { # make_disk RELEASE ARCH TABLE DIR
  local release=$1 arch=$2 table=$3 dir=$4 stage=$4/root root_mb start n made
  local fat=$4/fat.img exfat=$4/exfat.img ntfs=$4/ntfs.img ext4=$4/ext4.img
  IFS='|' read -r -a made <<<"$(ext4_made "$release")"
  truncate -s 64M "$fat" && mkfs.vfat -F 32 -i "$fat_id" -n VR-FAT-XXXX "$fat" >/dev/null &&
    fat_relabel "$fat" "$fat_label" &&
    truncate -s 48M "$exfat" && LC_ALL=C.UTF-8 mkfs.exfat -L "$exfat_label" "$exfat" >/dev/null &&
    tune.exfat -I "0x$exfat_serial" "$exfat" >/dev/null &&
    truncate -s 48M "$ntfs" && LC_ALL=C.UTF-8 mkfs.ntfs -q -F -Q -L "$ntfs_label" "$ntfs" >/dev/null 2>&1 &&
    ntfslabel --new-serial="$ntfs_serial" "$ntfs" >/dev/null &&
    MKE2FS_CONFIG=$stage/etc/mke2fs.conf mke2fs -q -F -t ext4 -L vr-ext4 -U "$ext4_uuid" \
      -O "${made[0]}" -E "${made[1]}" "$ext4" 16M ||
    return 1
  took "$fat" "$fat_label" "${fat_id:0:4}-${fat_id:4}" && took "$exfat" "$exfat_label" "${exfat_serial:0:4}-${exfat_serial:4}" &&
    took "$ntfs" "$ntfs_label" "$ntfs_serial" && took "$ext4" vr-ext4 "$ext4_uuid" || return 1
  root_mb=$(($(du -sm "$stage" | cut -f1) * 13 / 10 + 200))
  # Each partition as large as its image. exFAT's and NTFS's are larger
  # than the sparse trial's 32 MiB, which a smaller volume refuses (EFBIG)
  # before it shows whether holes are kept.
  local images=("" "$fat" "$exfat" "$ntfs" "$ext4") sizes=("$root_mb") types starts=()
  for n in 1 2 3 4; do sizes+=($(($(stat -c %s "${images[$n]}") >> 20))); done
  if [ "$table" = gpt ]; then
    types=(L EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 L)
  else
    types=(L c 7 7 L)
  fi
  start=1
  for n in 0 1 2 3 4; do
    [ "$table" = dos ] && [ "$n" -ge 3 ] && start=$((start + 1))
    starts+=("$start")
    start=$((start + sizes[n]))
  done
  rm -f "$dir/disk.img"
  truncate -s $((start + 1))M "$dir/disk.img"
  {
    echo "label: $table"
    for n in 0 1 2 3 4; do
      # The extended partition holds the rest, from the first link on.
      [ "$table" = dos ] && [ "$n" = 3 ] && echo "start=$((starts[3] - 1))MiB, type=Ex"
      echo "start=${starts[$n]}MiB, size=${sizes[$n]}MiB, type=${types[$n]}"
    done
  } | sfdisk -q "$dir/disk.img" >/dev/null || return 1
  # With the release's own mke2fs.conf, as its installer would: a newer
  # host's defaults (orphan_file) are beyond Debian 11's kernel and fsck.
  MKE2FS_CONFIG=$stage/etc/mke2fs.conf mke2fs -q -F -t ext4 -L vr-root -U "$root_uuid" -d "$stage" \
    -E offset=$((1 << 20)) "$dir/disk.img" "${root_mb}M" || return 1
  took "$dir/disk.img" vr-root "$root_uuid" $((1 << 20)) || return 1
  for n in 1 2 3 4; do
    dd if="${images[$n]}" of="$dir/disk.img" bs=1M seek="${starts[$n]}" conv=notrunc,sparse status=none || return 1
    took "$dir/disk.img" "$(blkid -p -s LABEL -o value "${images[$n]}")" "$(blkid -p -s UUID -o value "${images[$n]}")" \
      $((starts[n] << 20)) || return 1
    rm -f "${images[$n]}"
  done
}

# The system's own files for this run, into a copy of the cached tree made
# of hard links: files of the tree that change are replaced, never written.
stage_tree() { # stage_tree RELEASE ARCH PRESET CONSOLE DIR
  local release=$1 arch=$2 preset=$3 console=$4 dir=$5 stage=$5/root way needed libc
  rm -rf "$stage" && flock -s "$cache/$release-$arch.lock" cp -al "$cache/$release-$arch/tree" "$stage" || return 1
  local packages=$work/packages/$preset deb tests
  deb=$(deb_of "$arch")
  # apt's way where the release's C library meets the .deb's Depends.
  needed=$(dpkg-deb -f "$deb" Depends | sed -n 's/^libc6 (>= \([^)]*\))$/\1/p')
  libc=$(dpkg-query --admindir="$stage/var/lib/dpkg" -W -f '${Version}' libc6)
  way=refuse
  dpkg --compare-versions "$libc" ge "$needed" && way=apt
  mkdir -p "$stage/vr/out" && chmod 1777 "$stage/vr/out" || return 1
  # Where it installs, the source package for its autopkgtest, and the
  # tests its control names, each of which must pass there.
  if [ "$way" = apt ]; then
    mkdir -p "$stage/vr/source" && cp "$dsc" "${dsc%.dsc}".tar.* "$stage/vr/source/" || return 1
    tests=$(tar -xOf "$(ls "${dsc%.dsc}".tar.*)" --wildcards '*/debian/tests/control' | sed -n 's/^Tests: *//p' | tr ',\n' '  ')
    tests=$(echo $tests)
    [ -n "$tests" ] || { echo "the source package's debian/tests/control names no test" >&2; return 1; }
  fi
  cp "$here/guest.sh" "$here/guest_nfs.sh" "$here/guest_shares.sh" "$source_dir/tests/abilities.sh" "$deb" "$packages"/volreport-*-linux-*.tar.gz "$stage/vr/" &&
    cp "$source_dir/build/$preset/tests/wide-text" "$source_dir/build/$preset/tests/wide-text-static" \
      "$source_dir/build/$preset/tests/linux/try-abilities" "$stage/vr/" &&
    cp "$here/stacks.sh" "$source_dir/build/$preset/tests/linux/seccomp-refuse" \
      "$source_dir/build/$preset/tests/linux/kernel-answers" "$stage/vr/" ||
    return 1
  # Debian 11's and 12's kernels have no ntfs3; ntfs-3g mounts it there.
  local ntfs_type=ntfs3
  case $release in bullseye | bookworm) ntfs_type=ntfs-3g ;; esac
  local volumes="/mnt/fat /mnt/exfat /mnt/ntfs /mnt/ext4" made casefolded=
  IFS='|' read -r -a made <<<"$(ext4_made "$release")"
  [[ ,${made[0]}, == *,casefold,* ]] && casefolded=/mnt/ext4
  printf 'release=%s\narch=%s\nway=%s\nvolumes="%s"\ncasefolded=%s\nautopkgtests="%s"\n' "$release" "$arch" "$way" \
    "$volumes" "$casefolded" "${tests-}" >"$stage/vr/system.conf"
  # What the test wrote on each volume, for the guest to hold the reports to.
  {
    printf 'declare -A written_label=('
    printf '[%q]=%q ' / vr-root /mnt/fat "$fat_label" /mnt/exfat "$exfat_label" /mnt/ntfs "$ntfs_label" /mnt/ext4 vr-ext4
    printf ')\ndeclare -A written_serial=('
    printf '[%q]=%s ' / "$(uuid_serial "$root_uuid")" /mnt/fat $((16#$fat_id)) /mnt/exfat $((16#$exfat_serial)) \
      /mnt/ntfs $((16#${ntfs_serial: -8})) /mnt/ext4 "$(uuid_serial "$ext4_uuid")"
    printf ')\n'
    # The bits each volume's trials must decide (the root's without its
    # device, which the integrity trial needs; the data volumes' with it),
    # and what the user's commands of the autopkgtest must decide on the
    # root. ntfs-3g's daemon answers for itself: only what any volume of
    # it decides is owed.
    local all=0x2DCA847F ntfs_floor=0x2DCA847F user_floor=0x08C80447
    [ "$ntfs_type" = ntfs-3g ] && ntfs_floor=0x00480443
    printf 'declare -A floor=('
    printf '[%q]=%s ' / $((all & ~0x04000000)) /mnt/fat $all /mnt/exfat $all /mnt/ntfs $ntfs_floor /mnt/ext4 $all
    printf ')\nuser_floor=%s\n' $user_floor
    # Bits of a floor the release's kernel cannot decide, with why.
    printf 'declare -A floor_skip=('
    case $release in
      bullseye) printf '[%q]=%q ' /:0x00000020 "5.10 has no quotactl_fd, and the root's device is not given to the trials" ;;
    esac
    printf ')\n'
    ! extras || ! shares_wanted "$release" "$arch" || shares_conf $((all & ~0x04000000))
  } >>"$stage/vr/system.conf"
  if extras && [[ " $share_systems " == *" $release-$arch "* ]]; then share_staged "$stage" "$dir" || return 1; fi
  stacks_conf "$release" >>"$stage/vr/system.conf" || return 1
  mkdir -p "$stage"/mnt/{fat,exfat,ntfs,ext4,9p,9p-b,vfs-a,vfs-b}
  rm -f "$stage/etc/fstab" "$stage/etc/hostname"
  echo "vr-$release" >"$stage/etc/hostname"
  {
    echo "LABEL=vr-root / ext4 errors=remount-ro 0 1"
    printf 'LABEL=%s /mnt/fat vfat %s 0 0\n' "${fat_label// /\\040}" "$owner"
    printf 'LABEL=%s /mnt/exfat exfat %s 0 0\n' "${exfat_label// /\\040}" "$owner"
    printf 'LABEL=%s /mnt/ntfs %s %s,x-systemd.automount 0 0\n' "${ntfs_label// /\\040}" "$ntfs_type" "$owner"
    echo "LABEL=vr-ext4 /mnt/ext4 ext4 ${made[2]-}nofail,x-systemd.device-timeout=10min 0 0"
    ! extras || ! shares_wanted "$release" "$arch" || shares_fstab
  } >"$stage/etc/fstab"
  local units=$stage/etc/systemd/system
  mkdir -p "$units/multi-user.target.wants" "$units/getty.target.wants" "$units/serial-getty@$console.service.d"
  cat >"$units/vr-install.service" <<'UNIT'
[Unit]
Description=volreport: the package, as users install it
After=local-fs.target
Before=systemd-user-sessions.service
[Service]
Type=oneshot
RemainAfterExit=yes
ExecStart=/bin/bash /vr/guest.sh install
StandardOutput=append:/vr/out/guest.log
StandardError=append:/vr/out/guest.log
[Install]
WantedBy=multi-user.target
UNIT
  cat >"$units/vr-root.service" <<'UNIT'
[Unit]
Description=volreport: root's runs, the package removed, the results
After=vr-install.service
[Service]
Type=oneshot
TimeoutStartSec=1200
ExecStart=/bin/bash /vr/guest.sh root
StandardOutput=append:/vr/out/guest.log
StandardError=append:/vr/out/guest.log
[Install]
WantedBy=multi-user.target
UNIT
  ln -s ../vr-install.service "$units/multi-user.target.wants/vr-install.service"
  ln -s ../vr-root.service "$units/multi-user.target.wants/vr-root.service"
  # The console's getty, asked for by name: not every release's generator
  # makes one for the kernel's console.
  ln -s /lib/systemd/system/serial-getty@.service "$units/getty.target.wants/serial-getty@$console.service"
  # The user is logged in on the console without a password, as a kiosk is.
  cat >"$units/serial-getty@$console.service.d/autologin.conf" <<'UNIT'
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin vr --noclear --keep-baud 115200,57600,38400,9600 %I $TERM
UNIT
  cat >"$stage/home/vr/.bash_profile" <<'PROFILE'
[ -e /vr/out/user.count ] || bash /vr/guest.sh user >>/vr/out/user.log 2>&1
exec sleep 3600
PROFILE
  chown 1000:1000 "$stage/home/vr/.bash_profile"
  ! extras || ! has_zfs "$release" "$arch" || zfs_stage "$release" "$arch" "$stage"
}

# The share's settings in the guest, and its password, made for this run
# alone, in the guest's /vr and for the server in DIR/smb.secret; the
# bits its trials must decide (the case, sparse-file, hard-link and xattr
# trials: the others need a device or are not the server's to decide).
share_staged() { # share_staged STAGE DIR
  local stage=$1 dir=$2
  (umask 077 && head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' >"$dir/smb.secret" && echo >>"$dir/smb.secret" &&
    cp "$dir/smb.secret" "$stage/vr/smb.secret") || return 1
  cp "$here/guest_smb.sh" "$stage/vr/" || return 1
  printf 'share_unc=%q\nshare_user=vrsmb\nshare_label=%q\nshare_floor=0x00C00043\n' //10.0.2.100/vrshare "$share_label" \
    >>"$stage/vr/system.conf"
  mkdir -p "$stage/etc/systemd/network" &&
    printf '[Match]\nType=ether\n[Network]\nAddress=10.0.2.15/24\nLinkLocalAddressing=no\nIPv6AcceptRA=no\n' \
      >"$stage/etc/systemd/network/20-vr.network"
}

# boot RELEASE ARCH TABLE PRESET QEMU MACHINE CONSOLE: one system, start to
# finish; its verdict in $work/RELEASE-ARCH/verdict.
boot() {
  local release=$1 arch=$2 table=$3 preset=$4 qemu=$5 machine=$6 console=$7
  local dir=$work/$(system_name "$release" "$arch" "$table") started=$SECONDS
  rm -rf "$dir" && mkdir -p "$dir"
  # Its disk and staged tree go however it ends; its logs and results stay.
  trap 'shares_stop "$dir"; rm -rf "$dir/root" "$dir"/*.img "$dir/vmlinuz" "$dir/initrd.img" "$dir/smb.secret" "$dir/smb/share.img" "$dir/smb/private"' EXIT
  echo "FAIL while making its tree" >"$dir/verdict"
  {
    bash "$here/tree.sh" "$cache" "$release" "$arch" || exit 1
    local made=$SECONDS
    echo "FAIL while making its disk" >"$dir/verdict"
    stage_tree "$release" "$arch" "$preset" "$console" "$dir" || exit 1
    if [ "$table" = crypt ]; then
      crypt_system "$release" "$dir" "$qemu" "$machine" "$console" || exit 1
    else
      make_disk "$release" "$arch" "$table" "$dir" && stacks_disk "$release" "$dir" || exit 1
    fi
    local kernel initrd
    kernel=$(ls "$dir"/root/boot/vmlinuz-* | head -n 1)
    initrd=$(ls "$dir"/root/boot/initrd.img-* | head -n 1)
    cp "$kernel" "$dir/vmlinuz" && cp "$initrd" "$dir/initrd.img" || exit 1
    [ ! -f "$dir/crypt-initrd.img" ] || mv "$dir/crypt-initrd.img" "$dir/initrd.img" || exit 1
    rm -rf "$dir/root"
    # Room for a failed autopkgtest's log.
    truncate -s 4M "$dir/results.img"
    local pool=()
    extras && has_zfs "$release" "$arch" && truncate -s 1G "$dir/zfs.img" &&
      pool=(-drive "if=none,id=d3,file=$dir/zfs.img,format=raw,werror=report,rerror=report" -device virtio-blk-pci,drive=d3,serial=vr-zfs)
    local shared=()
    if extras && shares_wanted "$release" "$arch"; then
      shares_start "$dir" || exit 1
      mapfile -t shared <"$dir/shares.args"
    fi
    local booted=$SECONDS
    # With a share, qemu runs in the server's namespace, its guest reaching
    # only the server (10.0.2.100:445) and the server's control (10.0.2.101).
    local net=(-nic none) serve=()
    if [ -f "$dir/smb.secret" ]; then
      net=(-nic "user,model=virtio-net-pci,restrict=on,guestfwd=tcp:10.0.2.100:445-cmd:socat -lf $dir/smb/socat.log - TCP:127.0.0.1:445,guestfwd=tcp:10.0.2.101:7000-cmd:bash $here/smb_server.sh control $dir/smb")
      serve=(bash "$here/smb_server.sh" serve "$dir/smb" "$share_label" "$dir/smb.secret" --)
    fi
    # norandmaps, as on the boot test's boards: without ASLR, qemu 7.2's TCG
    # keeps each program's translated code between runs, and a system boots
    # and runs in about two thirds of the time. No value checked depends on it.
    # A guest whose kernel oopses (Debian 13's ntfs3 under statmount) or whose
    # tasks wait 120 s on its disk (seen once on Debian 11, every task in D
    # state, qemu idle) never ends by itself: it panics and so ends then, the
    # traces on its console, not at the timeout.
    # A write the host's disk has no room for is the guest's I/O error: by
    # default (werror=enospc) qemu pauses the guest for good.
    "${serve[@]}" timeout 1200 "$qemu" ${machine//,/ } -accel tcg,tb-size=256 -m 512 -smp 1 -nographic -no-reboot "${net[@]}" \
      -kernel "$dir/vmlinuz" -initrd "$dir/initrd.img" \
      -append "root=$(root_arg "$table") ro console=$console panic=-1 oops=panic hung_task_panic=1 norandmaps" \
      -drive "if=none,id=d0,file=$dir/disk.img,format=raw,werror=report,rerror=report" -device virtio-blk-pci,drive=d0,serial=vr-disk \
      -drive "if=none,id=d1,file=$dir/results.img,format=raw,werror=report,rerror=report" -device virtio-blk-pci,drive=d1,serial=vr-results \
      $(stacks_drive "$dir") "${pool[@]}" "${shared[@]}" </dev/null >"$dir/console.log" 2>&1
    local status=$?
    tr -d '\0' <"$dir/results.img" | sed -n '/^@@@ /,/^@@@ end/p' >"$dir/results"
    ! extras || ! shares_wanted "$release" "$arch" || shares_cost_notes "$dir" "$dir/results" >>"$dir/results"
    local summary
    summary=$(sed -n 's/^summary //p' "$dir/results")
    exec >"$dir/verdict"
    local times="tree $((made - started)) s, disk $((booted - made)) s, booted and ran in $((SECONDS - booted)) s"
    if [ -z "$summary" ] && grep -a -q '^\[[ 0-9.]*\] \(Internal error: \)\?Oops' "$dir/console.log"; then
      echo "FAIL no results: its kernel oopsed, $(grep -a -m 1 -o 'RIP: 0010:[^ ]*\|pc : [^ ]*' "$dir/console.log") in$(grep -a -m 1 -o ' Comm: [^ ]*' "$dir/console.log")" \
        "(qemu ended with status $status after $((SECONDS - booted)) s)"
    elif [ -z "$summary" ] && grep -a -q 'blocked for more than' "$dir/console.log"; then
      echo "FAIL no results: its tasks hung, $(grep -a -o 'task [^ ]* blocked for more than [0-9]* seconds' "$dir/console.log" |
        cut -d' ' -f2 | sort -u | tr '\n' ' ')(qemu ended with status $status after $((SECONDS - booted)) s)"
    elif [ -z "$summary" ]; then
      echo "FAIL no results (qemu ended with status $status after $((SECONDS - booted)) s)"
    elif [ "${summary##* cases }" != "0 failures" ]; then
      echo "FAIL $summary; $times"
    else
      echo "ok $summary; $times"
    fi
  } >"$dir/setup.log" 2>"$dir/errors"
}

started=$SECONDS
if [ "$only_trees" = 1 ]; then
  pids=()
  for line in "${selected[@]}"; do
    read -r release arch _ <<<"$line"
    { bash "$here/tree.sh" "$cache" "$release" "$arch" && echo "tree $release-$arch: made in $((SECONDS - started)) s" &&
      { ! has_zfs "$release" "$arch" || { bash "$here/zfs_module.sh" "$cache" "$release" "$arch" &&
        echo "zfs $release-$arch: built in $((SECONDS - started)) s"; }; }; } &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  exit $status
fi
presets=$(for line in "${selected[@]}"; do read -r _ _ _ preset _ <<<"$line"; echo "$preset"; done | sort -u)
for preset in $presets; do
  package "$preset" || { echo "FAIL: $preset does not package"; exit 1; }
done
dsc=$(ls "$release_dir"/volreport_*.dsc 2>/dev/null | head -n 1)
[ -n "$dsc" ] && ls "${dsc%.dsc}".tar.* >/dev/null 2>&1 ||
  { echo "FAIL: no source package (volreport_*.dsc and its tarball) in $release_dir"; exit 1; }
# The autopkgtest's tests must be those of the package installed.
version=$(sed -n 's/^Version: //p' "$dsc")
for line in "${selected[@]}"; do
  read -r _ arch _ <<<"$line"
  deb=$(deb_of "$arch")
  [ -n "$deb" ] || { echo "FAIL: no $release_dir/volreport_*_$arch.deb (bash tests/debian/run.sh makes it)"; exit 1; }
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    { echo "FAIL: ${deb##*/} is version $(dpkg-deb -f "$deb" Version), the source package ${dsc##*/} $version"; exit 1; }
done
# The slowest first, as processors come free.
. "$source_dir/tests/slots.sh"
names=()
for line in "${selected[@]}"; do
  read -r release arch table _ <<<"$line"
  names+=("$(system_name "$release" "$arch" "$table")")
  slotted boot $line
done
wait

failed=0
# The systems this run booted, kept for docs/kernels.md to point at.
booted=$work/systems.txt
echo "# $(date -u '+%F %H:%M') UTC, on Linux $(uname -r) $(uname -m), $(nproc) processors" >"$booted"
for name in "${names[@]}"; do
  verdict=$(head -n 1 "$work/$name/verdict")
  echo "$name: $verdict"
  echo "$name, $(grep -h '^kernel' "$work/$name/results" 2>/dev/null || echo "no kernel reported"): $verdict" >>"$booted"
  grep -h '^kernel' "$work/$name/results" 2>/dev/null | sed 's/^/    /'
  # The bits no trial could settle, on every system: not tested is not passed.
  grep -a -h '^skip' "$work/$name/results" 2>/dev/null | sed 's/^/    /'
  case $verdict in
    ok*) grep -a -h '^ok refused\|^ok root stack\|^ok removed\|^ok session\|^ok trials\|^ok autopkgtest\|^note\|^time' "$work/$name/results" | sed 's/^/    /' ;;
    *)
      failed=1
      sed 's/^/    /' "$work/$name/errors" 2>/dev/null
      grep -a -h '^FAIL\|^journal' "$work/$name/results" 2>/dev/null | head -60 | sed 's/^/    /'
      grep -a -h '^autopkgtest ' "$work/$name/results" 2>/dev/null | tail -n 80 | sed 's/^/    /'
      [ -s "$work/$name/results" ] || tail -n 30 "$work/$name/console.log" 2>/dev/null | sed 's/^/    /' ;;
  esac
done
echo "systems: ${#names[@]}, $((SECONDS - started)) s in all"
exit $failed
