# Sourced by run.sh: the system whose root is ext4 on LVM on LUKS2, as
# Debian's encrypted install lays it out, with the key file in the
# initramfs (cryptsetup-initramfs's KEYFILE_PATTERN and the crypttab's key)
# so that it boots unattended. Its row in run.sh's table has "crypt" for
# its partition table. The host's kernel may have no device mapper, so the
# disk is made by the guest's kernel: a first boot of the staged root, as a
# plain ext4 disk, runs crypt_make.sh as its init, which makes LUKS2, the PV,
# VG and LV with the release's own cryptsetup and lvm2 on the empty disk and
# copies the root into the LV; the system then boots from that disk alone,
# with the initrd the release's own mkinitramfs made of the staged tree.

crypt_luks_uuid=4c2a9e61-7b3d-4f85-a0c6-e1d2f3a4b5c6
crypt_root_device=/dev/mapper/vrroot-root

# The name of a row's system: a crypt row is a variant of its release's.
system_name() { # system_name RELEASE ARCH TABLE
  case $3 in crypt) echo "$1-$2-crypt" ;; *) echo "$1-$2" ;; esac
}
# The kernel's root= of a row's system.
root_arg() { # root_arg TABLE
  if [ "$1" = crypt ]; then echo "$crypt_root_device"; else echo LABEL=vr-root; fi
}

# crypt_system RELEASE DIR QEMU MACHINE CONSOLE: the staged tree (DIR/root)
# made the encrypted system's, its initrd (DIR/crypt-initrd.img), and its
# disk (DIR/disk.img) made by the maker's boot.
crypt_system() {
  local release=$1 dir=$2 qemu=$3 machine=$4 console=$5 stage=$2/root version root_mb
  version=$(ls "$stage/boot" | sed -n 's/^vmlinuz-//p' | head -n 1)
  [ -n "$version" ] || { echo "crypt: no kernel in the tree" >&2; return 1; }
  # The tree's files are the cache's (hard links): each changed one is
  # replaced, never written.
  rm -f "$stage/etc/fstab" "$stage/etc/crypttab" "$stage/etc/cryptsetup-initramfs/conf-hook"
  echo "$crypt_root_device / ext4 errors=remount-ro 0 1" >"$stage/etc/fstab"
  # "initramfs": the hook, run here in a chroot, cannot find the root's
  # device stack from the running system, as an installed one does.
  echo "vr_crypt UUID=$crypt_luks_uuid /etc/cryptsetup-keys.d/vr_crypt.key luks,discard,initramfs" >"$stage/etc/crypttab"
  printf 'KEYFILE_PATTERN="/etc/cryptsetup-keys.d/*.key"\n' >"$stage/etc/cryptsetup-initramfs/conf-hook"
  # The initramfs holds the key: only root may read it (UMASK).
  printf 'UMASK=0077\n' >"$stage/etc/initramfs-tools/conf.d/vr-umask"
  mkdir -p "$stage/etc/cryptsetup-keys.d" && (umask 077 && head -c 64 /dev/urandom >"$stage/etc/cryptsetup-keys.d/vr_crypt.key") ||
    return 1
  # The data volumes and stacks are the other systems'; this one has its root.
  printf 'volumes=""\nstacks=""\nnfs_here=0\nroot_stack="lvm crypt part disk"\n' >>"$stage/vr/system.conf"
  cp "$here/crypt_make.sh" "$stage/vr/" && chmod 755 "$stage/vr/crypt_make.sh" || return 1
  cp "$stage/boot/initrd.img-$version" "$dir/maker-initrd.img" && cp "$stage/boot/vmlinuz-$version" "$dir/vmlinuz" || return 1
  chroot "$stage" mkinitramfs -o /boot/vr-crypt-initrd "$version" >"$dir/mkinitramfs.log" 2>&1 &&
    mv "$stage/boot/vr-crypt-initrd" "$dir/crypt-initrd.img" ||
    { tail -n 20 "$dir/mkinitramfs.log" >&2; echo "crypt: mkinitramfs failed" >&2; return 1; }
  # The root as a plain ext4 disk for the maker, and the empty disk: one
  # partition, room for the LUKS2 header and the LVM metadata past the root.
  root_mb=$(($(du -sm "$stage" | cut -f1) * 13 / 10 + 200))
  MKE2FS_CONFIG=$stage/etc/mke2fs.conf mke2fs -q -F -t ext4 -L vr-root -U "$root_uuid" -d "$stage" \
    "$dir/plain.img" "${root_mb}M" || return 1
  took "$dir/plain.img" vr-root "$root_uuid" || return 1
  rm -f "$dir/disk.img" && truncate -s $((root_mb + 64))M "$dir/disk.img" &&
    echo "label: gpt
start=1MiB, type=L, name=vr-crypt" | sfdisk -q "$dir/disk.img" >/dev/null || return 1
  timeout 600 "$qemu" ${machine//,/ } -accel tcg,tb-size=256 -m 512 -smp 1 -nographic -no-reboot -nic none \
    -kernel "$dir/vmlinuz" -initrd "$dir/maker-initrd.img" \
    -append "root=LABEL=vr-root ro fastboot fsck.mode=skip console=$console panic=-1 hung_task_panic=1 norandmaps init=/vr/crypt_make.sh vr_luks_uuid=$crypt_luks_uuid" \
    -drive "if=none,id=d0,file=$dir/plain.img,format=raw" -device virtio-blk-pci,drive=d0,serial=vr-plain \
    -drive "if=none,id=d1,file=$dir/disk.img,format=raw,werror=report,rerror=report" -device virtio-blk-pci,drive=d1,serial=vr-crypt \
    </dev/null >"$dir/maker.log" 2>&1
  rm -f "$dir/plain.img" "$dir/maker-initrd.img"
  grep -a -q '^vr-crypt: made.\?$' "$dir/maker.log" ||
    { tail -n 20 "$dir/maker.log" >&2; echo "crypt: the maker's boot did not make the disk" >&2; return 1; }
}
