# The served volumes' part of the guest's root phase (sourced by guest.sh):
# each share unmounted and mounted again and the programs run on it once
# more, their serial held to the same value, which differs between shares.
shares_remounted() {
  local volume serial seen=" "
  cases=$((cases + 1))
  for volume in $shares; do
    serial=${written_serial[$volume]}
    [[ $seen == *" $serial "* ]] && fail "shares: $volume is to have serial $serial, as another share is"
    seen="$seen$serial "
  done
  echo "remount-start at $(uptime_now) s" >>"$out/times"
  for volume in $shares; do
    umount "$volume" && mount "$volume" || fail "root: $volume does not mount again"
  done
  volumes=$shares runs root
  echo "remount-end at $(uptime_now) s" >>"$out/times"
  shares_cost
  echo "cost-end at $(uptime_now) s" >>"$out/times"
}

# in_root VOLUME COMMAND...: COMMAND run by root in a mount namespace whose
# root is VOLUME, as runs does it.
in_root() {
  local volume=$1 top tops=""
  shift
  for top in bin sbin lib lib32 lib64 libx32 usr etc run dev sys opt; do
    [ -e "/$top" ] || continue
    tops="$tops $top"
    mkdir -p "$volume/$top"
  done
  unshare --mount --pid --fork /bin/bash -c '
    volume=$1 tops=$2; shift 2
    for top in $tops; do mount --rbind "/$top" "$volume/$top" || exit 9; done
    mkdir -p "$volume/proc" && mount -t proc proc "$volume/proc" || exit 9
    exec chroot "$volume" "$@"' - "$volume" "$tops" "$@"
  local status=$?
  for top in $tops proc; do rmdir "$volume/$top" 2>/dev/null; done
  return $status
}

# The requests each command of a run sends to the server, on each share:
# true (what starting any command costs there), stat -f and each program.
# 9p's, from the kernel's 9p_client_req events, counted here; virtiofs's,
# from virtiofsd's log on the host (run.sh), between a lookup of a name
# made for each command before it and one after.
shares_cost() {
  local volume commands tracing
  commands="true|stat -f /$(for program in $(programs); do printf '|%s' "$program"; done)"
  for volume in $shares; do
    tracing=/sys/kernel/tracing
    [ "$(mounted FSTYPE "$volume")" = 9p ] || tracing=
    in_root "$volume" /bin/bash -c '
      tracing=$1 commands=$2 n=0
      IFS="|"; for command in $commands; do
        IFS=" "; n=$((n + 1))
        stat "/.vr-cost-$n-start" >/dev/null 2>&1
        if [ -n "$tracing" ]; then
          echo >"$tracing/trace"; echo 1 >"$tracing/events/9p/9p_client_req/enable"
        fi
        $command >/dev/null 2>&1
        if [ -n "$tracing" ]; then
          echo 0 >"$tracing/events/9p/9p_client_req/enable"
          echo "requests $command: $(grep -c "9p_client_req" "$tracing/trace") ($(grep -o "request P9_T[A-Z0-9_]*" "$tracing/trace" | sort | uniq -c | sed "s/ *\([0-9]*\) request P9_T\(.*\)/\2 x\1/" | tr "\n" " "))"
        else
          echo "command $n $command"
        fi
        stat "/.vr-cost-$n-end" >/dev/null 2>&1
      done' - "$tracing" "$commands" | sed "s|^|cost $volume |" >>"$results"
  done
}
