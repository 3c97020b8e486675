# The host's side of a system's ZFS (sourced by run.sh): which systems have
# it, the module built for their kernel once (zfs_module.sh, cached) and put
# in the staged tree, and the disk its pool is made on in the guest
# (tests/system/guest_zfs.sh).
# Debian 12's (zfs 2.1.11) only when asked for: its module's build alone
# takes some 5 minutes of two processors, cold, more than the test command's
# time on two processors leaves.
zfs_systems=${VR_ZFS_SYSTEMS:-trixie-amd64}
has_zfs() { [[ " $zfs_systems " == *" $1-$2 "* ]]; }

# zfs_stage RELEASE ARCH STAGE: the module in the staged tree, for modprobe.
zfs_stage() {
  local dir=$cache/zfs/$1-$2 stage=$3 kernel
  bash "$here/zfs_module.sh" "$cache" "$1" "$2" || return 1
  kernel=$(cat "$dir/kernel")
  mkdir -p "$stage/usr/lib/modules/$kernel/updates/dkms" &&
    flock -s "$dir.lock" cp "$dir"/modules/*.ko* "$stage/usr/lib/modules/$kernel/updates/dkms/" &&
    depmod -b "$stage" "$kernel" || return 1
  # The guest has 512 MiB: ZFS's cache is kept small.
  echo "options zfs zfs_arc_max=67108864" >"$stage/etc/modprobe.d/vr-zfs.conf" &&
    cp "$here/guest_zfs.sh" "$stage/vr/" && echo "zfs=1" >>"$stage/vr/system.conf"
}
