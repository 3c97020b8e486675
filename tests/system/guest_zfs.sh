# The guest's ZFS (sourced by guest.sh where system.conf says zfs=1): a pool
# on its own disk as Proxmox and Ubuntu lay one out (rpool/ROOT/debian, and
# datasets under rpool/data), each dataset one more data volume, its label
# the name zfs was given and its serial its f_fsid's first word as it was
# before the pool was exported and imported again. What each dataset is
# made with is what its trials and report are held to.
zfs_root=/mnt/zfs
# name  mount  what it is made with
zfs_datasets=$(cat <<'DATASETS'
rpool/ROOT/debian  root   -
rpool/data/lz4     lz4    compression=lz4
rpool/data/off     off    compression=off checksum=off
rpool/data/nocase  nocase casesensitivity=insensitive
rpool/data/mixed   mixed  casesensitivity=mixed
rpool/data/acl     acl    acltype=posixacl xattr=sa
rpool/data/secret  secret encryption=aes-256-gcm keyformat=raw keylocation=file:///run/vr-zfs.key
rpool/data/quota   quota  userquota@vr=16M
rpool/data/ro      ro     -
DATASETS
)

zfs_make() {
  local name mount made options later option dir top conf=$out/zfs.conf fsid
  echo "zfs-start at $(uptime_now) s" >>"$out/times"
  cases=$((cases + 1))
  modprobe zfs || { fail "zfs: the module does not load"; return 1; }
  udevadm settle
  # A key of this run's, for the encrypted dataset alone.
  (umask 077 && head -c 32 /dev/urandom >/run/vr-zfs.key) || { fail "zfs: no key file"; return 1; }
  zpool create -f -o ashift=12 -O mountpoint=none -O canmount=off rpool /dev/disk/by-id/virtio-vr-zfs &&
    zfs create -o canmount=off -o mountpoint=none rpool/ROOT &&
    zfs create -o canmount=off -o mountpoint=none rpool/data ||
    { fail "zfs: the pool cannot be made: $(zpool status 2>&1 | tail -n 3)"; return 1; }
  mkdir -p "$out/trials"
  : >"$conf"
  while read -r name mount made; do
    options=(-o "mountpoint=$zfs_root/$mount") later=()
    for option in $made; do
      case $option in -) ;; userquota@*) later+=("$option") ;; *) options+=(-o "$option") ;; esac
    done
    zfs create "${options[@]}" "$name" && { [ ${#later[@]} = 0 ] || zfs set "${later[@]}" "$name"; } ||
      { fail "zfs: $name cannot be made with $made"; continue; }
    dir=$zfs_root/$mount
    chown vr:vr "$dir"
    echo "volumes=\"\$volumes $dir\"" >>"$conf"
    printf 'written_label[%q]=%q\n' "$dir" "$name" >>"$conf"
    # Integrity is tried only through a device, which a dataset has not;
    # a volume compressed is untried wherever compression is on.
    printf 'floor[%q]=%s\n' "$dir" $((0x2DCA847F & ~0x04008000)) >>"$conf"
  done <<<"$zfs_datasets"
  # The read-only dataset: what the runs bind into it, and its name
  # length, made while it could be written; then it is made read-only.
  dir=$zfs_root/ro
  for top in bin sbin lib lib32 lib64 libx32 usr etc run dev sys opt proc; do
    [ -e "/$top" ] || [ "$top" = proc ] && mkdir -p "$dir/$top"
  done
  mkdir "$dir/.vr-length" && longest_name "$dir/.vr-length" >"$(trials_of "$dir").length"
  rmdir "$dir/.vr-length"
  zfs set readonly=on rpool/data/ro || fail "zfs: rpool/data/ro cannot be made read-only"
  printf 'floor[%q]=%s\n' "$dir" 0x00080000 >>"$conf"
  # The serials before the pool is exported and imported (with its key):
  # the reports, made after, must give the same.
  while read -r name mount made; do
    fsid=$(stat -f -c %i "$zfs_root/$mount") || continue
    fsid=$(printf '%16s' "$fsid" | tr ' ' 0)
    printf 'written_serial[%q]=%s\n' "$zfs_root/$mount" $((16#${fsid:0:8})) >>"$conf"
  done <<<"$zfs_datasets"
  zpool export rpool && zpool import -l -d /dev/disk/by-id rpool ||
    { fail "zfs: rpool does not export and import again"; return 1; }
  local unmounted
  unmounted=$(while read -r name mount made; do
    [ "$(findmnt -n -o SOURCE --target "$zfs_root/$mount" | tail -n 1)" = "$name" ] || echo "$name"
  done <<<"$zfs_datasets")
  [ -z "$unmounted" ] || { fail "zfs: not mounted again after the import:" $unmounted; return 1; }
  say "ok zfs: rpool made, $(wc -l <<<"$zfs_datasets") datasets, exported and imported again ($(cat /sys/module/zfs/version))"
  echo "zfs-end at $(uptime_now) s" >>"$out/times"
  . "$conf"
}
