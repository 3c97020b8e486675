# The SMB share of the whole-system test, in the guest (sourced by guest.sh):
# the test's own Samba (smb_server.sh, on the host, in a namespace of its
# own) reached through qemu's forwarding, mounted with vers=3.1.1 as cifs
# and again with vers=3.0 as smb3, and each program run with the mount as
# its chroot's root, as runs does for the data volumes. The label is held to
# the share's "volume =" the test gave Samba, the serial to the server's
# own, as tshark on the server's side decoded it from the replies (asked of
# smb_server.sh control through a second forwarding), the same for every
# mount; the flag word to root's trials on the share. Then smbd is stopped
# and the program must fail no later than stat -f on the same mount.
# system.conf sets share_unc, share_label and share_user; /vr/smb.secret
# holds the password.
share=/mnt/smb
# Hard links work on Samba's shares, and its attributes omit them: the
# program, which takes them from those attributes, leaves them clear.
unheld[$share]=0x00400000

# share_ask REQUEST: the host's answer to one request.
share_ask() {
  local reply
  exec 4<>/dev/tcp/10.0.2.101/7000 || return 1
  echo "$1" >&4
  read -r -t 60 reply <&4
  exec 4<&-
  echo "$reply"
}
# share_mount TYPE VERS [OPTIONS]: the share on $share, as the user's.
share_mount() {
  mkdir -p "$share"
  mount -t "$1" "$share_unc" "$share" \
    -o "vers=$2,username=$share_user,password=$(cat /vr/smb.secret),uid=1000,gid=1000${3:+,$3}"
}
# share_serial: the one serial the server has given (into $out/share.serial,
# for the later sessions), or a failure where it gave none or several.
share_serial() {
  local reply
  reply=$(share_ask serials)
  cases=$((cases + 1))
  set -- ${reply#serials}
  rm -f "$out/share.serial"
  if [ "${reply%% *}" != serials ] || [ $# != 1 ]; then
    fail "share: the server's volume serials as tshark saw them should be one, they are '$reply'"
    return 1
  fi
  echo "$1" >"$out/share.serial"
  say "ok share serial: the server gave $1 in each FileFsVolumeInformation reply so far"
}
# share_start: the network, the share mounted (3.1.1), and root's trials of it.
share_start() {
  local file status started
  started=$(uptime_now)
  cases=$((cases + 1))
  # The address is networkd's (/etc/systemd/network/20-vr.network); the
  # server is there once a connection to it is taken.
  systemctl start systemd-networkd &&
    timeout 60 bash -c 'until (exec 3<>/dev/tcp/10.0.2.100/445) 2>/dev/null; do sleep 0.2; done' ||
    { fail "share: the guest's network did not come up"; return 1; }
  if ! share_mount cifs 3.1.1; then
    fail "share: mount -t cifs $share_unc (vers=3.1.1) failed"
    return 1
  fi
  say "ok share mounted: $(findmnt -n -o SOURCE,FSTYPE "$share" | tr -s ' ')"
  share_serial
  file=$(trials_of "$share")
  mkdir -p "$out/trials"
  /vr/try-abilities "$share" >"$file" 2>"$file.errors"
  status=$?
  cases=$((cases + 1))
  if [ "$status" != 0 ] || ! grep -q '^proved 0x[0-9A-F]\{8\} refuted 0x[0-9A-F]\{8\}$' "$file"; then
    fail "try-abilities $share ended with status $status:$(cat "$file" "$file.errors" | tail -n 5 | sed 's/^/\n  /')"
    rm -f "$file"
  else
    say "ok trials $share ($(mounted FSTYPE "$share")): $(tail -n 1 "$file")"
    untried_bits "$(cat "$file")" | sed "s|^|skip $release-$arch $share: |" >>"$results"
    floor_held "trials $share" "$(cat "$file")" "$share_floor" "$share"
    grep -q '^0x00400000 yes' "$file" &&
      say "skip $release-$arch $share: 0x00400000 hard links: proved by the trials, not held: the server's attributes omit them, and no read-only question of a share tells"
  fi
  if mkdir "$share/.vr-length" && longest_name "$share/.vr-length" >"$file.length"; then
    say "ok length $share: a name of $(cat "$file.length") bytes made, one byte more refused as too long"
  else
    fail "trials: no component length found on $share"
  fi
  rmdir "$share/.vr-length" 2>/dev/null
  echo "share-ready at $(uptime_now) s (from $started)" >>"$out/times"
}
# share_chroot WHO COMMAND...: COMMAND in a mount namespace whose root is the
# share, the system's own directories bound into it, as runs does.
share_chroot() {
  local who=$1 namespaces=(--mount --pid --fork)
  shift
  [ "$who" = root ] || namespaces=(--user --map-root-user "${namespaces[@]}")
  unshare "${namespaces[@]}" /bin/bash -c '
    volume=$1 tops=$2; shift 2
    for top in $tops; do mount --rbind "/$top" "$volume/$top" || exit 9; done
    mkdir -p "$volume/proc" && mount -t proc proc "$volume/proc" || exit 9
    exec chroot "$volume" "$@"' - "$share" "$share_tops" "$@"
}
share_tops=
# share_runs WHO: every program with the share as its root.
share_runs() {
  local who=$1 program got top
  serial=$(cat "$out/share.serial" 2>/dev/null)
  [ -n "$serial" ] || { fail "$who: no serial of the server's to hold the share's reports to"; return; }
  ls "$share" >/dev/null || { fail "$who: $share cannot be read"; return; }
  type=$(mounted FSTYPE "$share")
  label=$share_label
  length=$(cat "$(trials_of "$share").length" 2>/dev/null)
  say "facts $share: $type on $(mounted SOURCE "$share"), label '$label', serial $serial (the server's), length $length"
  share_tops=
  for top in bin sbin lib lib32 lib64 libx32 usr etc run dev sys opt; do
    [ -e "/$top" ] || continue
    share_tops="$share_tops $top"
    mkdir -p "$share/$top" 2>/dev/null
  done
  for program in $(programs); do
    got=$(share_chroot "$who" "$program" 2>&1; echo "status $?")
    compare "$who" "$share" "$program" "$(expected "$program")" "$got"
  done
}
# share_remount: the share again, as smb3 with vers=3.0. Its attributes
# are kept for ten minutes: once the server is gone, only what a program
# asks of the volume itself waits for it, not the lookups of the chroot's
# own directories.
share_remount() {
  cases=$((cases + 1))
  umount "$share" && share_mount smb3 3.0 actimeo=600 ||
    { fail "share: the share could not be mounted again (smb3, vers=3.0)"; return 1; }
  say "ok share mounted again: $(findmnt -n -o SOURCE,FSTYPE,OPTIONS "$share" | tr -s ' ' | sed 's/password=[^,]*,\?//')"
  share_serial
}
# share_cost: the requests the client sent the share (/proc/fs/cifs/Stats,
# its per-command counts) for each program, stat -f and /bin/true, each run
# in turn in one chroot on the mount whose attributes are kept (so that no
# lookup of the chroot's own directories is asked again), as a note.
share_cost() {
  local program
  for program in /bin/true "/usr/bin/stat -f /" $(programs) $(programs); do
    share_chroot root /bin/bash -c '
      counts() { awk '\''/^[0-9]+\) / { on = index($0, "vrshare") > 0 } on && /^SMBs:/ { print "SMBs", $2 } on && / total / { print $1, $2 }'\'' /proc/fs/cifs/Stats; }
      before=$(counts); $1 >/dev/null 2>&1; after=$(counts)
      paste -d" " <(echo "$before") <(echo "$after") | awk -v what="$1" '\''
        { n = $4 - $2; if (n) line = line sprintf(" %s %d", $1, n) } END { print "note share cost: " what ":" (line ? line : " none") }'\''' - "$program" >>"$results"
  done
}
# share_gone: smbd stopped; stat -f and each program on the share's root,
# side by side: each meets the client's next try to reach the server where
# the others do, and must end no later than stat -f did, but for a second
# and the time a run of each of them takes with the server there (on the
# guest's one processor they take turns once woken; the emulated start of a
# program grows with the machine's load).
share_gone() {
  local program got took took_stat reply start n=0 pids=() slack
  declare -A own=()
  # Each once first, so the chroot's lookups are cached, timed.
  share_chroot root /usr/bin/stat -f / >/dev/null 2>&1
  for program in $(programs); do
    start=$(uptime_now)
    share_chroot root "$program" >/dev/null 2>&1
    own[$program]=$(awk -v a="$(uptime_now)" -v b="$start" 'BEGIN { print a - b }')
  done
  slack=$(printf '%s\n' "${own[@]}" | awk '{ sum += $1 } END { print 1 + 2 * sum }')
  reply=$(share_ask stop)
  cases=$((cases + 1))
  [ "$reply" = stopped ] || { fail "share: the host did not stop smbd: '$reply'"; return 1; }
  mkdir -p "$out/gone"
  for program in /usr/bin/stat $(programs); do
    n=$((n + 1))
    (
      start=$(uptime_now)
      if [ "$program" = /usr/bin/stat ]; then got=$(share_chroot root /usr/bin/stat -f / 2>&1; echo "status $?")
      else got=$(share_chroot root "$program" 2>&1; echo "status $?"); fi
      awk -v a="$(uptime_now)" -v b="$start" 'BEGIN { print a - b }' >"$out/gone/$n.took"
      printf '%s' "$got" >"$out/gone/$n.got"
    ) &
    pids+=($!)
  done
  wait "${pids[@]}"
  took_stat=$(cat "$out/gone/1.took")
  say "note share gone: stat -f / ended after $took_stat s: $(tr '\n' ' ' <"$out/gone/1.got")"
  n=1
  for program in $(programs); do
    n=$((n + 1))
    cases=$((cases + 1))
    took=$(cat "$out/gone/$n.took")
    got=$(cat "$out/gone/$n.got")
    say "note share gone: $program ended after $took s: $(tr '\n' ' ' <<<"$got")"
    # Windows' codes of a network or its server gone (volreport(1), DIAGNOSTICS).
    if ! [[ $got =~ ^GetVolumeInformation\(\)\ failed,\ error\ (59|64|121|1225|1231|1232|1236|1256)$'\n'status\ 0$ ]]; then
      fail "share gone, $program: the report should be the failure line of a network's code and status 0, it is '$got'"
    elif awk -v a="$took" -v b="$took_stat" -v c="$slack" 'BEGIN { exit !(a > b + c) }'; then
      fail "share gone, $program: ended after $took s, stat -f after $took_stat s (slack $slack s)"
    else
      say "ok share gone $program: the failure line after $took s, stat -f's after $took_stat s (slack $slack s)"
    fi
  done
  umount -f -l "$share"
}
