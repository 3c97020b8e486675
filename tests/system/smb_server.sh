#!/usr/bin/env bash
# The SMB server of the whole-system test (run.sh): Samba serving one share,
# the root of an ext4 image of known label and UUID, in network and mount
# namespaces of its own, with the guest's qemu run inside them: the guest
# reaches the server only through qemu's forwarding to the namespace's
# loopback, so no packet leaves it. tshark, on that loopback, decodes each
# FileFsVolumeInformation reply of the server: the serial the guest's reports
# are held to is the server's own, as the protocol carried it.
#   smb_server.sh serve DIR LABEL SECRET -- COMMAND...
#       the server, its share's volume label LABEL, its one user vrsmb with
#       the password in the file SECRET (written nowhere else but into the
#       server's own password store), and COMMAND run beside it; COMMAND's
#       status
#   smb_server.sh control DIR
#       one request of the guest, on standard input and output (qemu runs
#       it for each connection): "serials", the volume serials the server
#       has given so far (decimal, one each); "stop", smbd and its children
#       stopped, then "stopped"
set -u
command=$1
dir=$2
# The share's user: an id no account of the host has, known only inside
# the namespace.
smb_uid=47123
smb_uuid=5c3e8a1f-2b7d-4e90-a6c4-d1e2f3a4b5c6

case $command in
serve)
  label=$3 secret=$4
  shift 5
  for tool in smbd pdbedit tshark socat ip; do
    command -v "$tool" >/dev/null || { echo "smb: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
  done
  rm -rf "$dir" && mkdir -p "$dir"/{share,etc,run,lock,state,cache,private,ncalrpc,log} || exit 1
  truncate -s 64M "$dir/share.img" &&
    mke2fs -q -F -t ext4 -L vr-smb -U "$smb_uuid" -E root_owner=$smb_uid:$smb_uid "$dir/share.img" || exit 1
  [ "$(blkid -p -s LABEL -o value "$dir/share.img")" = vr-smb ] &&
    [ "$(blkid -p -s UUID -o value "$dir/share.img")" = "$smb_uuid" ] ||
    { echo "smb: the share's image does not hold the label and UUID written" >&2; exit 1; }
  exec unshare --net --mount --propagation private bash "$0" inside "$dir" "$label" "$secret" -- "$@"
  ;;
inside)
  label=$3 secret=$4
  shift 5
  ip link set lo up || exit 1
  for file in passwd group; do cp "/etc/$file" "$dir/etc/$file" || exit 1; done
  echo "vrsmb:x:$smb_uid:$smb_uid:volreport share:/nonexistent:/usr/sbin/nologin" >>"$dir/etc/passwd"
  echo "vrsmb:x:$smb_uid:" >>"$dir/etc/group"
  # smbd enters the share as its user, who must reach it: the clone may sit
  # in a home no one else may enter (/root is 0700 in Debian's images). The
  # mount is this namespace's; its empty directory goes when it ends.
  point=$(mktemp -d /tmp/vr-smb-share.XXXXXX) && chmod 755 "$point" || exit 1
  trap 'umount -q "$point" 2>/dev/null; rmdir "$point"' EXIT
  mount --bind "$dir/etc/passwd" /etc/passwd && mount --bind "$dir/etc/group" /etc/group &&
    mount -t ext4 -o loop "$dir/share.img" "$point" || exit 1
  conf=$dir/smb.conf
  cat >"$conf" <<CONF
[global]
  netbios name = VRSERVER
  workgroup = VRTEST
  server role = standalone server
  disable netbios = yes
  smb ports = 445
  interfaces = lo
  bind interfaces only = yes
  server min protocol = SMB3_00
  map to guest = never
  passdb backend = tdbsam:$dir/private/passdb.tdb
  private dir = $dir/private
  pid directory = $dir/run
  lock directory = $dir/lock
  state directory = $dir/state
  cache directory = $dir/cache
  ncalrpc dir = $dir/ncalrpc
  log file = $dir/log/%m
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
[vrshare]
  path = $point
  volume = $label
  read only = no
  valid users = vrsmb
CONF
  { cat "$secret" && cat "$secret"; } | pdbedit -s "$conf" -t -a -u vrsmb >"$dir/pdbedit.log" 2>&1 ||
    { echo "smb: pdbedit could not add the share's user:" >&2; cat "$dir/pdbedit.log" >&2; exit 1; }
  tshark -i lo -n -l -f 'tcp port 445' -Y smb.volume.serial -T fields -e smb.volume.serial -e smb.volume.label \
    >"$dir/volume-replies" 2>"$dir/tshark.log" &
  tshark=$!
  for _ in $(seq 300); do grep -q '^Capturing on' "$dir/tshark.log" && break; sleep 0.1; done
  grep -q '^Capturing on' "$dir/tshark.log" || { echo "smb: tshark does not capture:" >&2; cat "$dir/tshark.log" >&2; exit 1; }
  # In a session of its own (no --no-process-group): smbd and the children
  # it forks for each connection are stopped together.
  smbd -F -s "$conf" </dev/null >"$dir/smbd.out" 2>&1 &
  echo $! >"$dir/smbd.pid"
  for _ in $(seq 300); do (exec 3<>/dev/tcp/127.0.0.1/445) 2>/dev/null && break; sleep 0.1; done
  (exec 3<>/dev/tcp/127.0.0.1/445) 2>/dev/null || { echo "smb: smbd does not listen:" >&2; cat "$dir/smbd.out" >&2; exit 1; }
  "$@"
  status=$?
  smbd=$(cat "$dir/smbd.pid")
  kill -0 "$smbd" 2>/dev/null && kill -TERM -- "-$smbd"
  kill -INT "$tshark"
  wait
  umount "$point"
  exit $status
  ;;
control)
  read -r -t 30 request || exit 1
  case $request in
  serials)
    # The mount's reply may be a moment behind in tshark's output.
    for _ in $(seq 100); do [ -s "$dir/volume-replies" ] && break; sleep 0.1; done
    line=
    for value in $(cut -f1 "$dir/volume-replies" | sort -u); do line="$line $((value))"; done
    echo "serials$line"
    ;;
  stop)
    smbd=$(cat "$dir/smbd.pid")
    kill -TERM -- "-$smbd"
    for _ in $(seq 100); do kill -0 "$smbd" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$smbd" 2>/dev/null && echo "still running" || echo stopped
    ;;
  *) echo "unknown request" ;;
  esac
  ;;
*)
  echo "usage: smb_server.sh serve DIR LABEL SECRET -- COMMAND... | control DIR" >&2
  exit 2
  ;;
esac
