# The NFS roots of a booted system, sourced by guest.sh: knfsd serves two
# ext4 volumes of this guest, of labels and UUIDs the test gives them, over
# 127.0.0.1, mounted as NFSv3 (/mnt/nfs3) and NFSv4.2 (/mnt/nfs4); each is one
# more data volume of guest.sh (its trials, and the programs run in a chroot
# whose root it is). Then, as root, what a data volume's report does not
# show: the serial across an unmount and a mount, the round trips of a run
# beside stat -f's, and a soft mount whose server stopped.
#   nfs_serve        (install) the volumes made, exported and mounted
#   nfs_volumes      (every step) the NFS mounts added to $volumes
#   nfs_after_runs   (root, after its runs) the serial, the cost, the server gone
nfs_mounts="/mnt/nfs3 /mnt/nfs4"
nfs_server=/srv/vr-nfs
declare -A nfs_uuid=([/mnt/nfs3]=5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d [/mnt/nfs4]=6b2c3d4e-5f60-4b7c-9d8e-0f1a2b3c4d5e)
declare -A nfs_options=([/mnt/nfs3]=vers=3,nolock [/mnt/nfs4]=vers=4.2)
# What the trials of an NFS root must decide: the case bits, ACLs (v3 has
# them, v4.2 not), POSIX unlink (silly rename refutes it), hard links,
# xattrs (v4.2 has them, v3 not) and handles. Sparse files the program
# leaves clear: whether the server's volume keeps holes, no client's
# question tells (volreport(1)), so a trial's yes is not held against it.
declare -A floor unheld
floor[/mnt/nfs3]=0x01C0044B floor[/mnt/nfs4]=0x01C0044B
unheld[/mnt/nfs3]=0x40 unheld[/mnt/nfs4]=0x40

# The serial knfsd's fsid gives, from the UUID the test wrote: mountd hands
# knfsd the exported volume's UUID, which NFSv4 sends as the fsid's 16 bytes
# and NFSv3 as one 64-bit number, its two little-endian halves xor'ed; the
# program folds the fsid's four 32-bit words so.
nfs_expected_serial() { # nfs_expected_serial MOUNT
  local hex=${nfs_uuid[$1]//-/} i word folded=0
  for i in 0 8 16 24; do
    word=${hex:$i:8}
    [ "$1" = /mnt/nfs3 ] && word=${word:6:2}${word:4:2}${word:2:2}${word:0:2}
    folded=$((folded ^ 16#$word))
  done
  echo "$folded"
}

nfs_volumes() {
  local mount
  for mount in $nfs_mounts; do
    mountpoint -q "$mount" && [[ " $volumes " != *" $mount "* ]] && volumes="$volumes $mount"
    written_serial[$mount]=$(nfs_expected_serial "$mount")
  done
}

nfs_serve() {
  local mount name started
  started=$(uptime_now)
  [ "${nfs_here-1}" = 1 ] || return 0 # a system that checks its root alone
  if ! command -v exportfs >/dev/null; then
    say "skip $release-$arch nfs: no knfsd in this system's tree"
    return
  fi
  cases=$((cases + 1))
  mkdir -p "$nfs_server" /etc/nfs.conf.d
  # A grace period of 10 s, not 90: the first NFSv4 call of a client waits it out.
  printf '[nfsd]\ngrace-time=10\nlease-time=10\n' >/etc/nfs.conf.d/vr.conf
  : >/etc/exports.d/vr.exports 2>/dev/null || { mkdir -p /etc/exports.d && : >/etc/exports.d/vr.exports; }
  for mount in $nfs_mounts; do
    name=${mount##*/}
    mke2fs -q -F -t ext4 -L "vr-$name" -U "${nfs_uuid[$mount]}" -E root_owner=1000:1000 "$nfs_server/$name.img" 16M &&
      mkdir -p "$nfs_server/$name" && mount -o loop "$nfs_server/$name.img" "$nfs_server/$name" ||
      { fail "nfs: $name's ext4 volume cannot be made"; return; }
    echo "$nfs_server/$name 127.0.0.1(rw,sync,no_subtree_check,no_root_squash)" >>/etc/exports.d/vr.exports
  done
  timeout 120 systemctl restart nfs-server >"$out/nfs-server.log" 2>&1 ||
    { fail "nfs: knfsd does not start:$(tail -n 5 "$out/nfs-server.log" | sed 's/^/\n  /')"; return; }
  for mount in $nfs_mounts; do
    name=${mount##*/}
    mkdir -p "$mount"
    mount -t nfs -o "${nfs_options[$mount]}" "127.0.0.1:$nfs_server/$name" "$mount" 2>>"$out/nfs-server.log" ||
      { fail "nfs: mount -o ${nfs_options[$mount]} 127.0.0.1:$nfs_server/$name failed:$(tail -n 3 "$out/nfs-server.log")"; continue; }
  done
  say "ok nfs: knfsd serves$(for mount in $nfs_mounts; do printf ' %s (%s)' "$mount" "$(findmnt -n -o FSTYPE,OPTIONS "$mount" | cut -c 1-72)"; done)"
  say "facts nfs: $(tr -s ' ' </proc/fs/nfsfs/volumes | tr '\n' ';')"
  echo "nfs-served at $(uptime_now) s (from $started)" >>"$out/times"
}

# COMMAND as root in a chroot whose root is the mount, as runs sets one up
# (and /vr, for this file's steps inside it): its output.
nfs_chroot() { # nfs_chroot MOUNT COMMAND...
  local mount=$1 top tops=""
  shift
  for top in bin sbin lib lib32 lib64 libx32 usr etc run dev sys opt vr; do
    [ -e "/$top" ] && tops="$tops $top"
  done
  unshare --mount --pid --fork /bin/bash -c '
    volume=$1 tops=$2; shift 2
    for top in $tops; do mkdir -p "$volume/$top" && mount --rbind "/$top" "$volume/$top" || exit 9; done
    mkdir -p "$volume/proc" && mount -t proc proc "$volume/proc" || exit 9
    exec chroot "$volume" "$@"' - "$mount" "$tops" "$@" 2>&1
}

# The program timed and counted beside stat -f: the installed one where
# there is one, which loads as stat does (its C library, by the same paths
# through the root), else the archive's.
nfs_program() {
  if [ -x /usr/bin/volreport ]; then echo /usr/bin/volreport; else archive_program; fi
}

nfs_after_runs() {
  [ "${nfs_here-1}" = 1 ] && command -v exportfs >/dev/null || return 0
  local mount program name got serial first others="" ours theirs
  program=$(nfs_program)
  for mount in $nfs_mounts; do
    mountpoint -q "$mount" || continue
    name=${mount##*/}
    # The round trips of one run, beside stat -f's of the same root, counted
    # in the chroot (inside_cost).
    cases=$((cases + 1))
    got=$(nfs_chroot "$mount" /bin/bash /vr/guest_nfs.sh cost "$program" | tail -n 1)
    IFS='|' read -r ours theirs <<<"$got"
    if [ -z "$theirs" ] || [[ $ours == none* ]]; then
      fail "nfs cost $mount: no operations counted for it in mountstats: $got"
    else
      say "ok nfs cost $mount ($(mounted FSTYPE "$mount")): volreport $ours; stat -f / $theirs"
    fi
    # The serial across an unmount and a mount of the export.
    cases=$((cases + 1))
    first=$(nfs_chroot "$mount" "$program" | sed -n 's/^Serial Number: //p')
    umount "$mount" && mount -t nfs -o "${nfs_options[$mount]}" "127.0.0.1:$nfs_server/$name" "$mount" ||
      { fail "nfs: $mount cannot be mounted again"; continue; }
    serial=$(nfs_chroot "$mount" "$program" | sed -n 's/^Serial Number: //p')
    if [ -z "$first" ] || [ "$first" = 0 ] || [ "$serial" != "$first" ]; then
      fail "nfs serial $mount: '$first' before an unmount and a mount, '$serial' after"
    elif [[ " $others " == *" $serial "* ]]; then
      fail "nfs serial $mount: $serial, as another export's"
    else
      say "ok nfs serial $mount: $serial before an unmount and a mount and after, no other export's"
    fi
    others="$others $serial"
  done
  echo "nfs-serials at $(uptime_now) s" >>"$out/times"
  nfs_gone
}

# stat -f's errno, by its message, as the program's failure line gives it.
nfs_code_of() { # nfs_code_of MESSAGE
  case $1 in
    *"Input/output error"*) echo 59 ;; # a served volume's EIO is its server's
    *"Connection timed out"*) echo 121 ;;
    *"Host is down"*) echo 1256 ;;
    *"Connection refused"*) echo 1225 ;;
    *"Stale file handle"*) echo 64 ;;
    *) echo "(no code for '$1')" ;;
  esac
}

# A soft NFSv4.2 mount whose server stopped: the program must end no later
# than stat -f on the same root, with the failure line of stat's error. Both
# run in the chroot whose root it is (inside_gone), set up before the server
# stops; a hard mount would hang both, and is not tried.
nfs_gone() {
  local soft=/mnt/nfs-soft program result n
  program=$(nfs_program)
  cases=$((cases + 1))
  mkdir -p "$soft"
  mount -t nfs -o vers=4.2,soft,timeo=20,retrans=1 "127.0.0.1:$nfs_server/nfs4" "$soft" ||
    { fail "nfs gone: the soft mount failed"; return; }
  rm -f /run/vr-nfs-ready /run/vr-nfs-go && mkfifo /run/vr-nfs-go
  nfs_chroot "$soft" /bin/bash /vr/guest_nfs.sh gone "$program" >"$out/nfs-gone" &
  local inside=$!
  for n in $(seq 300); do [ -e /run/vr-nfs-ready ] && break; sleep 0.1; done
  echo "nfs-stop at $(uptime_now) s" >>"$out/times"
  systemctl stop nfs-server >/dev/null 2>&1 || fail "nfs gone: knfsd does not stop"
  echo go >/run/vr-nfs-go
  wait "$inside"
  echo "nfs-start at $(uptime_now) s" >>"$out/times"
  systemctl start nfs-server >/dev/null 2>&1
  rm -f /run/vr-nfs-ready /run/vr-nfs-go
  local a b c a_out b_out want
  IFS='|' read -r a b c a_out b_out <<<"$(tail -n 1 "$out/nfs-gone")"
  # (Microseconds, inside; seconds here.)
  read -r a b c < <(awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { printf "%.2f %.2f %.2f\n", a / 1e6, b / 1e6, c / 1e6 }')
  want="GetVolumeInformation() failed, error $(nfs_code_of "$a_out")"
  say "facts nfs gone: stat -f / ${a} s ('$a_out'), the program ${b} s, stat -f / again ${c} s"
  if [ -z "$b" ] || [ "$b_out" != "$want" ]; then
    fail "nfs gone: the program said '$b_out', where stat -f said '$a_out' (so '$want'): $(tail -n 3 "$out/nfs-gone")"
  elif ! awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { m = a > c ? a : c; exit !(b <= m + 1) }'; then
    fail "nfs gone: the program took $b s, stat -f $a s and $c s"
  else
    say "ok nfs gone: '$b_out' after $b s, stat -f after $a s and $c s"
  fi
  umount "$soft"
}

# Every NFS mount goes while its server is there, before the results are
# written (an NFS wait is killable: one that does not end fails the system).
nfs_end() {
  local mount
  for mount in /mnt/nfs-soft $nfs_mounts; do
    mountpoint -q "$mount" || continue
    timeout -s KILL 60 umount "$mount" || { fail "nfs: $mount does not unmount"; umount -l -f "$mount"; }
  done
}

# The steps inside a chroot of an NFS root (nfs_chroot), as
#   bash /vr/guest_nfs.sh cost|gone PROGRAM
inside_ops() { # the per-operation counts of the root's mount, "OP count" a line
  awk '$1 == "device" { here = ($5 == "/") }
    here && /^[ \t]+[A-Z_0-9]+: [0-9]+ / { sub(":", "", $1); print $1, $2 }' /proc/self/mountstats | sort
}
inside_delta() { # inside_delta BEFORE AFTER: "OP xN, ... (total)", or "none (0)"
  join <(echo "$1") <(echo "$2") | awk '$3 > $2 { printf "%s%s x%d", sep, $1, $3 - $2; sep = ", "; n += $3 - $2 }
    END { if (!n) printf "none"; printf " (%d)", n }'
}
# The microseconds since START, by the shell's own clock: no program run, no
# file read (each path looked up in the root may wait for the server).
inside_since() { local now=${EPOCHREALTIME/./}; echo $((now - $1)); }
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  program=$2
  case $1 in
    cost)
      a=$(inside_ops)
      "$program" >/dev/null 2>&1
      b=$(inside_ops)
      stat -f / >/dev/null 2>&1
      c=$(inside_ops)
      echo "$(inside_delta "$a" "$b")|$(inside_delta "$b" "$c")"
      ;;
    gone)
      # The root's attributes asked for afresh (a directory opened), so the
      # paths to the two programs are taken from the cache for the 30 s
      # after (acdirmin): each program's own calls are timed, not its path.
      # Then ready, and on until the server is stopped outside (systemctl
      # does nothing in a chroot). Nothing is written to the volume.
      ls / >/dev/null
      : >/run/vr-nfs-ready
      read -r _ </run/vr-nfs-go
      s=${EPOCHREALTIME/./}; a_out=$(stat -f / 2>&1); a=$(inside_since "$s")
      s=${EPOCHREALTIME/./}; b_out=$("$program" 2>&1); b=$(inside_since "$s")
      s=${EPOCHREALTIME/./}; stat -f / >/dev/null 2>&1; c=$(inside_since "$s")
      a_out=${a_out#stat: }
      echo "$a|$b|$c|${a_out//$'\n'/ }|${b_out//$'\n'/ }"
      ;;
  esac
fi
