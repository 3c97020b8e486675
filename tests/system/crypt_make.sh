#!/bin/sh
# The init of the maker's boot (crypt_root.sh): the root, a plain ext4 disk,
# mounted read-only by the initramfs, is copied into ext4 on LVM on LUKS2 on
# the empty disk, made with this release's own cryptsetup and lvm2 and the
# key file the initramfs of the encrypted system will hold. No udev runs
# here: the device mapper's nodes are made by its library (DM_DISABLE_UDEV).
export PATH=/usr/sbin:/usr/bin:/sbin:/bin DM_DISABLE_UDEV=1 LVM_SUPPRESS_FD_WARNINGS=1
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
say() { echo "vr-crypt: $*" >/dev/console; }
disk() { # disk SERIAL: the virtio disk of that serial
  for d in /sys/block/vd*; do
    [ "$(cat "$d/serial" 2>/dev/null)" = "$1" ] && echo "/dev/${d##*/}" && return 0
  done
  return 1
}
# The root is read-only: no metadata backups in its /etc/lvm (the disk's own
# copy is the one that counts).
lvm_() { c=$1; shift; lvm "$c" --config 'backup { backup = 0 archive = 0 }' "$@"; }
uuid=$(sed -n 's/.*vr_luks_uuid=\([^ ]*\).*/\1/p' /proc/cmdline)
key=/etc/cryptsetup-keys.d/vr_crypt.key
# Writeback throttling off on the disk written: with it, dm-crypt's writer
# once waited for good in wbt_wait, qemu idle, a fifth of the way through
# the copy (6.12, TCG).
plain=$(disk vr-plain) && target=$(disk vr-crypt) && modprobe dm_crypt &&
  echo 0 >"/sys/block/${target#/dev/}/queue/wbt_lat_usec" && {
  # LUKS2 with argon2id, the release's default, at a cost fixed small enough
  # for an emulated processor and 512 MiB.
  cryptsetup luksFormat -q --type luks2 --uuid "$uuid" --pbkdf argon2id --pbkdf-memory 32768 \
    --pbkdf-force-iterations 4 --key-file "$key" "${target}1" &&
    cryptsetup open --key-file "$key" "${target}1" vr_crypt &&
    lvm_ pvcreate -q /dev/mapper/vr_crypt && lvm_ vgcreate -q vrroot /dev/mapper/vr_crypt &&
    lvm_ lvcreate -y -l 100%FREE -n root vrroot &&
    e2image -ra -p "$plain" /dev/mapper/vrroot-root &&
    lvm_ vgchange -q -a n vrroot && cryptsetup close vr_crypt && sync &&
    say made
} >/dev/console 2>&1 || say "failed"
sync
echo o >/proc/sysrq-trigger
