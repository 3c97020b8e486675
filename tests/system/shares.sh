# The volumes a guest is served by the host (sourced by run.sh): ext4
# images made here with a known label and UUID, loop-mounted here, two
# exported by qemu's 9p and two by virtiofsd (one daemon each), as VMs and
# their containers get their root. Whatever is mounted or started here goes
# when the system's boot ends, pass or fail (shares_stop).
#   shares_wanted RELEASE ARCH   whether that system is served them
#   shares_start DIR             images, mounts, daemons; qemu's options in
#                                DIR/shares.args, one a line
#   shares_conf                  the guest's system.conf lines
#   shares_fstab                 the guest's fstab lines
#   shares_stop DIR              daemons ended, mounts gone

# mount point in the guest, tag, label, UUID
share_list="/mnt/9p vr-9p vr-share-9p 5b0e7a3c-1d2f-4e6a-8b9c-0d1e2f3a4b5c
/mnt/9p-b vr-9p-b vr-share-9p-b 8e3bad6f-4a5c-4b9d-9ecf-3a4b5c6d7e8f
/mnt/vfs-a vr-vfs-a vr-share-a 6c1f8b4d-2e3a-4f7b-9cad-1e2f3a4b5c6d
/mnt/vfs-b vr-vfs-b vr-share-b 7d2a9c5e-3f4b-4a8c-8dbe-2f3a4b5c6d7e"

shares_wanted() { # shares_wanted RELEASE ARCH
  case $1-$2 in trixie-amd64 | bookworm-amd64) return 0 ;; *) return 1 ;; esac
}

# FNV-1a (32 bits) of an ASCII text: the serial virtiofs's tag is to give.
fnv1a() {
  local text=$1 hash=2166136261 i code
  for ((i = 0; i < ${#text}; i++)); do
    printf -v code %d "'${text:i:1}"
    hash=$((((hash ^ code) * 16777619) & 0xFFFFFFFF))
  done
  echo "$hash"
}

# The host's virtiofsd: qemu-system-common's on Debian 12, its own package
# since, and its options with it.
virtiofsd_start() { # virtiofsd_start SOCKET DIR LOG PIDS
  if [ -x /usr/lib/qemu/virtiofsd ]; then
    /usr/lib/qemu/virtiofsd --socket-path="$1" -o source="$2" -o cache=auto -o xattr -d >"$3" 2>&1 &
  elif [ -x /usr/libexec/virtiofsd ]; then
    /usr/libexec/virtiofsd --socket-path="$1" --shared-dir="$2" --cache=auto --xattr --log-level=debug >"$3" 2>&1 &
  else
    echo "no virtiofsd here (scripts/setup installs it)" >&2
    return 1
  fi
  echo $! >>"$4"
}

shares_start() { # shares_start DIR
  local dir=$1 point tag label uuid image mnt n
  : >"$dir/shares.args"
  mkdir -p "$dir/shares" || return 1
  while read -r point tag label uuid; do
    image=$dir/shares/$tag.img mnt=$dir/shares/$tag
    truncate -s 16M "$image" &&
      mke2fs -q -F -t ext4 -L "$label" -U "$uuid" -E root_owner=1000:1000 "$image" &&
      took "$image" "$label" "$uuid" && mkdir -p "$mnt" && mount -o loop "$image" "$mnt" || return 1
    echo "$mnt" >>"$dir/shares.mounts"
    case $tag in
      vr-9p*)
        printf '%s\n' -virtfs "local,path=$mnt,mount_tag=$tag,security_model=passthrough,id=$tag" >>"$dir/shares.args" ;;
      *)
        virtiofsd_start "$dir/shares/$tag.sock" "$mnt" "$dir/shares/$tag.log" "$dir/shares.pids" || return 1
        for ((n = 0; n < 100; n++)); do [ -S "$dir/shares/$tag.sock" ] && break; sleep 0.1; done
        [ -S "$dir/shares/$tag.sock" ] || { echo "virtiofsd made no socket for $tag" >&2; return 1; }
        printf '%s\n' -chardev "socket,id=$tag,path=$dir/shares/$tag.sock" \
          -device "vhost-user-fs-pci,chardev=$tag,tag=$tag" >>"$dir/shares.args" ;;
    esac
  done <<<"$share_list"
  # vhost-user-fs needs the guest's memory shared with the daemon.
  printf '%s\n' -object memory-backend-memfd,id=vr-mem,size=512M,share=on -machine memory-backend=vr-mem \
    >>"$dir/shares.args"
}

shares_stop() { # shares_stop DIR
  local dir=$1 pid mnt
  if [ -f "$dir/shares.pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null; done <"$dir/shares.pids"
    while read -r pid; do
      while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    done <"$dir/shares.pids"
    rm -f "$dir/shares.pids"
  fi
  if [ -f "$dir/shares.mounts" ]; then
    while read -r mnt; do umount "$mnt"; done <"$dir/shares.mounts"
    rm -f "$dir/shares.mounts"
  fi
  rm -rf "$dir/shares"/*.img "$dir/shares"/*.sock
}

# The guest's system.conf, after its own lines: each share a data volume
# more, with what the test knows of it: no label the program could read
# (the host's volume's is not served), the serial the host volume's f_fsid
# gives (9p: the UUID folded as ext4 folds it) or the tag's; and the bits
# its trials must decide, which need no device.
shares_conf() { # shares_conf FLOOR
  local point tag label uuid points=""
  while read -r point tag label uuid; do
    points="$points $point"
    printf 'written_label[%q]=\n' "$point"
    case $tag in
      vr-9p*) printf 'written_serial[%q]=%s\n' "$point" "$(uuid_serial "$uuid")" ;;
      *)
        printf 'written_serial[%q]=%s\n' "$point" "$(fnv1a "$tag")"
        # Sparse files, hard links, POSIX unlink: the host volume's, which
        # nothing in the guest names.
        printf 'unheld[%q]=0x00400440\n' "$point" ;;
    esac
    printf 'floor[%q]=%s\n' "$point" "$1"
  done <<<"$share_list"
  printf 'shares="%s"\nvolumes="$volumes $shares"\n' "${points# }"
}

shares_fstab() {
  local point tag label uuid
  while read -r point tag label uuid; do
    case $tag in
      vr-9p*) echo "$tag $point 9p trans=virtio,version=9p2000.L,msize=262144,nofail 0 0" ;;
      *) echo "$tag $point virtiofs nofail 0 0" ;;
    esac
  done <<<"$share_list"
}

# The guest's cost lines (guest_shares.sh) as notes: 9p's counted there;
# virtiofs's here, the requests virtiofsd logged between the lookups of a
# command's two names, the second's own lookup not counted.
shares_cost_notes() { # shares_cost_notes DIR RESULTS
  local dir=$1 volume what n command point tag label uuid log
  grep -a '^cost ' "$2" | while read -r _ volume what n command; do
    if [ "$what" = requests ]; then
      echo "note cost $volume (9p): $n $command"
      continue
    fi
    while read -r point tag label uuid; do [ "$point" = "$volume" ] && break; done <<<"$share_list"
    log=$dir/shares/$tag.log
    awk -v start="name=.vr-cost-$n-start)" -v end="name=.vr-cost-$n-end)" '
      index($0, start) { on = 1; count = 0; split("", ops); next }
      on && index($0, end) { on = 0; ops[last]--; count--; done = 1; next }
      on && match($0, /opcode: [A-Z_]+/) { last = substr($0, RSTART + 8, RLENGTH - 8); ops[last]++; count++ }
      END {
        if (!done) { print "note cost " vol " (virtiofs): " cmd ": its names are not in virtiofsd'\''s log"; exit }
        line = ""
        for (op in ops) if (ops[op] > 0) line = line " " op " x" ops[op]
        print "note cost " vol " (virtiofs): " cmd ": " count " requests (" substr(line, 2) ")"
      }' vol="$volume" cmd="$command" "$log"
  done
}
