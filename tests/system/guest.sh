#!/bin/bash
# Runs inside a booted system, from /vr (see run.sh):
#   guest.sh install   root, before logins are allowed: the package with apt
#                      (or apt's refusal and the release archive instead)
#   guest.sh user      the user vr, from the login shell of a console session
#   guest.sh root      root: its own runs, then, once the user's are done, the
#                      source package's autopkgtest (its tests as the user),
#                      the package removed with apt; the results onto the
#                      results disk, and power off
# Every report is held against the label and serial the test wrote on the
# volume, and what this system's own tools say of the rest: findmnt, and
# the longest name root could make there; lsblk, which reads udev's record as the program's udev rung does,
# must agree with the label written. Its flag word is held against what the
# kernel did when root tried each capability on that volume (try-abilities,
# once, before any report; the data volumes are scratch, so their trials may
# work under the file system through the device, the root's never).
# /vr/system.conf sets release, arch, way (apt or refuse), volumes (mount
# points of the data volumes), autopkgtests (the tests the source package's
# debian/tests/control names), and written_label and written_serial (by
# mount point).
set -u
# The bits a volume's trials may prove and its report leave clear, by mount
# point (system.conf: a share whose host volume the guest cannot learn).
declare -A unheld=()
. /vr/system.conf
. /vr/abilities.sh
. /vr/guest_nfs.sh
[ -z "${share_unc-}" ] || . /vr/guest_smb.sh
# ZFS's datasets, once made (guest_zfs.sh), are data volumes too.
[ -f /vr/out/zfs.conf ] && . /vr/out/zfs.conf
. /vr/stacks.sh
out=/vr/out
mkdir -p "$out"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
unset LANG LANGUAGE LC_ALL
say() { echo "$*" >>"$results"; }
cases=0
failed=0
fail() { failed=$((failed + 1)); say "FAIL $release-$arch: $*"; }

# The static program of the release archive, unpacked where a user would.
archive_program() { ls /opt/volreport-*/bin/volreport 2>/dev/null | head -n 1; }
programs() {
  [ -x /usr/bin/volreport ] && echo /usr/bin/volreport
  archive_program
}

# A name as the report writes it: through the C library with no locale set.
# A label's bytes that are not UTF-8 (a FAT label in its code page) the
# report takes as U+FFFD each; only lone bytes of 0x80-0xBF are told here.
as_written() { # as_written WRITER BYTES
  local writer=$1 text=$2
  if ! printf %s "$text" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
    if printf %s "$text" | LC_ALL=C grep -q $'[\xC0-\xFF]'; then
      echo "(bytes this test cannot map)"
      return
    fi
    text=$(printf %s "$text" | LC_ALL=C sed $'s/[\x80-\xBF]/\xEF\xBF\xBD/g')
  fi
  printf %s "$text" | "$writer"
}
# The program that writes text as PROGRAM's C library does: a dynamic one
# takes this system's, the static one its own.
writer() { # writer PROGRAM
  case $1 in /usr/bin/*) echo /vr/wide-text ;; *) echo /vr/wide-text-static ;; esac
}
# lsblk's label of a device, as raw bytes (-P writes any unsafe byte as \xNN).
lsblk_value() { # lsblk_value COLUMN DEVICE
  local line
  line=$(LC_ALL=C.UTF-8 lsblk -d -n -P -o "$1" "$2") || return 1
  line=${line#*=\"}
  printf '%b' "${line%\"}"
}

# findmnt's COLUMN of the mount that holds PATH: the last one listed, which
# is the one on top (an automount's autofs lies below it).
mounted() { # mounted COLUMN PATH
  findmnt -n -o "$1" --target "$2" | tail -n 1
}
# The seconds since boot, for the log of where the time goes.
uptime_now() { cut -d' ' -f1 /proc/uptime; }

# What the test wrote on the volume mounted at MOUNT and what the system's
# tools say of it: into label, type, serial and length.
facts() { # facts MOUNT
  local mount=$1 device listed
  device=$(mounted SOURCE "$mount")
  type=$(mounted FSTYPE "$mount")
  label=${written_label[$mount]-}
  serial=${written_serial[$mount]-}
  [ -n "$serial" ] || fail "$who: the test wrote nothing it knows of on $mount"
  # Served from elsewhere (no device here for lsblk, and no label), a ZFS
  # dataset, which has no device of its own (its name is the one zfs was
  # given), or a share, whose source is its tag.
  if [[ $type == nfs* ]] || [ "$type" = zfs ] || [[ " ${shares-} " == *" $mount "* ]]; then
    :
  elif ! listed=$(lsblk_value LABEL "$device"); then
    fail "$who: lsblk cannot read the label of $device ($mount)"
  elif [ "$listed" != "$label" ]; then
    fail "$who: lsblk says $device ($mount) is labelled $(printf %q "$listed"), where the test wrote $(printf %q "$label")"
  fi
  # The longest name the kernel took there when root tried (trials).
  length=$(cat "$(trials_of "$mount").length" 2>/dev/null)
  [ -n "$length" ] || fail "$who: no component length was found by a trial on $mount"
  say "facts $mount: $type on $device, label '$label', serial $serial, length $length"
}
# The report PROGRAM should print of those facts, but for its flag word
# (held apart, against the trials), and its exit status.
expected() { # expected PROGRAM
  local writer
  writer=$(writer "$1")
  printf 'GetVolumeInformation() should be fine!\nVolume Name: %s\nSerial Number: %s\n' \
    "$(as_written "$writer" "$label")" "$serial"
  printf 'File System Name: %s\nMax Component Length: %s\nstatus 0' \
    "$(as_written "$writer" "$type")" "$length"
}

# Where the trials of the volume at MOUNT are kept.
trials_of() { # trials_of MOUNT
  echo "$out/trials/$(printf %s "$1" | tr / _)"
}
# trials: root tries each capability once on / and on each data volume,
# before any report is made; a data volume's device is given, the root's
# never. The bits left untried are said, as a test says what it skipped.
trials() {
  local volume file device status
  mkdir -p "$out/trials"
  udevadm settle
  for volume in / $volumes; do
    cases=$((cases + 1))
    # The first look mounts an automount; the others (nofail) may come
    # after local-fs.target, and systemd is asked for them.
    ls "$volume" >/dev/null || { fail "trials: $volume cannot be read"; continue; }
    [ "$(mounted TARGET "$volume")" = "$volume" ] ||
      systemctl start "$(systemd-escape -p --suffix=mount "$volume")" ||
      { fail "trials: nothing is mounted on $volume"; continue; }
    # Made case-insensitive from its root, which must be empty for it.
    if [ "$volume" = "$casefolded" ] && ! lsattr -d "$volume" | cut -d' ' -f1 | grep -q F; then
      rmdir "$volume/lost+found" && chattr +F "$volume" ||
        { fail "trials: $volume cannot be casefolded from its root"; continue; }
    fi
    file=$(trials_of "$volume")
    device=
    [ "$volume" = / ] || [[ $(mounted FSTYPE "$volume") == nfs* ]] || [ "$(mounted FSTYPE "$volume")" = zfs ] ||
      [[ " ${shares-} " == *" $volume "* ]] || device=$(mounted SOURCE "$volume")
    /vr/try-abilities "$volume" $device >"$file" 2>"$file.errors"
    status=$?
    if [ "$status" != 0 ] || ! grep -q '^proved 0x[0-9A-F]\{8\} refuted 0x[0-9A-F]\{8\}$' "$file"; then
      fail "try-abilities $volume $device ended with status $status:$(cat "$file" "$file.errors" | tail -n 5 | sed 's/^/\n  /')"
      rm -f "$file"
      continue
    fi
    say "ok trials $volume ($(mounted FSTYPE "$volume")${device:+ on $device}): $(tail -n 1 "$file")"
    untried_bits "$(cat "$file")" | sed "s|^|skip $release-$arch $volume: |" >>"$results"
    floor_held "trials $volume" "$(cat "$file")" "${floor[$volume]-0x2DCA847F}" "$volume"
    # The component length, by the kernel: a name of N bytes made there, one
    # of N + 1 refused as too long (longest_name of abilities.sh).
    # (Measured before, where the volume was made read-only after.)
    if [ -s "$file.length" ]; then
      say "ok length $volume: a name of $(cat "$file.length") bytes made before it was made read-only"
    elif mkdir "$volume/.vr-length" && longest_name "$volume/.vr-length" >"$file.length"; then
      say "ok length $volume: a name of $(cat "$file.length") bytes made, one byte more refused as too long"
    else
      fail "trials: no component length found on $volume"
    fi
    rmdir "$volume/.vr-length" 2>/dev/null
  done
}
# floor_held WHAT TRIALS FLOOR VOLUME: each bit of FLOOR decided by TRIALS,
# or excused on this release (floor_skip, by VOLUME:BIT), else a failure.
floor_held() {
  local left=0 bit hex
  cases=$((cases + 1))
  for bit in $(undecided_bits "$2" "$3" | cut -d' ' -f1); do ((left |= bit)); done
  for ((bit = 1; bit <= 0x80000000; bit *= 2)); do
    ((left & bit)) || continue
    printf -v hex '0x%08X' "$bit"
    if [ -n "${floor_skip[$4:$hex]-}" ]; then
      say "skip $release-$arch $1: $hex undecided, excused here: ${floor_skip[$4:$hex]}"
    else
      fail "$1: $hex undecided, which its floor $3 wants decided: $(grep "^$hex " <<<"$2")"
    fi
  done
}

# compare WHO WHERE PROGRAM EXPECTED GOT: each line that differs is named,
# and each bit of the flag word that the trials on WHERE disagree with.
compare() {
  local who=$1 where=$2 program=$3 want=$4 got=$5 n line word rest file held=ok
  cases=$((cases + 1))
  word=$(sed -n '6s/^File system flags: //p' <<<"$got")
  rest=$(sed 6d <<<"$got")
  file=$(trials_of "$where")
  if [ "$rest" != "$want" ]; then
    held=
    for n in 1 2 3 4 5 6; do
      line=$(sed -n "${n}p" <<<"$want")
      [ "$line" = "$(sed -n "${n}p" <<<"$rest")" ] && continue
      fail "$who on $where ($(mounted FSTYPE "$where")), $program:" \
        "${line%%:*} should be '${line#*: }', the report says '$(sed -n "${n}p" <<<"$rest")'"
    done
  fi
  if ! [[ $word =~ ^0X[0-9A-F]{8}$ ]]; then
    held=
    fail "$who on $where, $program: line 6 should be 'File system flags: 0X' and eight digits, the report says '$(sed -n 6p <<<"$got")'"
  elif [ ! -f "$file" ]; then
    held=
    fail "$who on $where, $program: flag word $word, and no trials of $where to hold it to"
  elif ! line=$(hold_word "$word" "$(cat "$file")" "$((${unheld[$where]-0} | ${zfs_unheld:-0}))"); then
    held=
    while read -r n; do
      fail "$who on $where ($(mounted FSTYPE "$where")), $program: flag word $word: $n"
    done <<<"$line"
  fi
  [ -z "$held" ] || say "ok $who $where $program $word"
}

# runs WHO: every program on / and, in a mount namespace of its own whose
# root is the volume (the system's /usr, /etc, /run, /dev and /sys bound
# into it: udev's records are in /run, and the volume's device node, which
# the trials were given and which the program finds through sysfs where it
# must ask by the node, in /dev), on each data volume. A user's namespaces
# are its own (no root needed); root's are made by root.
runs() {
  local who=$1 program want got volume tops namespaces=(--mount --pid --fork)
  [ "$who" = root ] || namespaces=(--user --map-root-user "${namespaces[@]}")
  udevadm settle
  [ -n "$(programs)" ] || fail "$who: no program installed or unpacked"
  facts /
  for program in $(programs); do
    got=$("$program" 2>&1; echo "status $?")
    compare "$who" / "$program" "$(expected "$program")" "$got"
  done
  for volume in $volumes; do
    # The first look mounts an automount.
    ls "$volume" >/dev/null || { fail "$who: $volume cannot be read"; continue; }
    [ "$(mounted TARGET "$volume")" = "$volume" ] || { fail "$who: nothing is mounted on $volume"; continue; }
    facts "$volume"
    tops=""
    for top in bin sbin lib lib32 lib64 libx32 usr etc run dev sys opt; do
      [ -e "/$top" ] || continue
      tops="$tops $top"
      mkdir -p "$volume/$top" 2>/dev/null
    done
    # In a user namespace of its own, ZFS shows no dataset it was not given
    # to that namespace: the bits of the dataset's properties cannot be had.
    local zfs_unheld=0
    if [ "$who" = user ] && [ "$(mounted FSTYPE "$volume")" = zfs ]; then
      zfs_unheld=$((0x10 | 0x04000000 | 0x08000000))
      say "skip $release-$arch $who on $volume: 0x00000010 0x04000000 0x08000000 not held, /dev/zfs gives a user namespace no dataset's properties"
    fi
    for program in $(programs); do
      got=$(unshare "${namespaces[@]}" /bin/bash -c '
        volume=$1 program=$2; shift 2
        for top in "$@"; do mount --rbind "/$top" "$volume/$top" || exit 9; done
        mkdir -p "$volume/proc" && mount -t proc proc "$volume/proc" || exit 9
        exec chroot "$volume" "$program"' - "$volume" "$program" $tops 2>&1; echo "status $?")
      compare "$who" "$volume" "$program" "$(expected "$program")" "$got"
    done
    for top in $tops proc; do rmdir "$volume/$top" 2>/dev/null; done
  done
}

# The source package's autopkgtest (/vr/source) against the package as apt
# installed it, its tests run as the user: each its control names must pass
# here, where udev keeps the root's record and the user can write the root
# volume, so a skipped one fails too. The log goes to the results where any
# does not pass.
autopkgtest_run() {
  local dir=$out/autopkgtest log=$out/autopkgtest.log dsc status name result got="" bad="" untried
  dsc=$(ls /vr/source/*.dsc)
  cases=$((cases + 1))
  echo "autopkgtest-start at $(uptime_now) s" >>"$out/times"
  autopkgtest -B --user vr --output-dir "$dir" "$dsc" -- null >"$log" 2>&1
  status=$?
  echo "autopkgtest-end at $(uptime_now) s" >>"$out/times"
  for name in $autopkgtests; do
    result=$(awk -v name="$name" '$1 == name { $1 = ""; sub(/^ +/, ""); print; exit }' "$dir/summary" 2>/dev/null)
    [ "$result" = PASS ] || bad="$bad $name ${result:-not run};"
    got="$got${got:+, }$name ${result:-not run}"
  done
  # The user's trials of the root volume decide each bit they try as root's
  # try-abilities decided it on /: a trial of theirs that is wrong would
  # hold the word to the wrong thing.
  local bit verdict theirs agreed=0
  while read -r bit verdict _; do
    case $verdict in yes | no) ;; *) continue ;; esac
    theirs=$(awk -v bit="$bit" '$1 == bit { print $2; exit }' "$(trials_of /)" 2>/dev/null)
    case $theirs in
      yes | no) [ "$theirs" = "$verdict" ] && agreed=$((agreed + 1)) ||
        bad="$bad the user's trial says $verdict to $bit, root's try-abilities $theirs;" ;;
    esac
  done < <(sed -n 's/^  \(0x[0-9A-F]\{8\} \)/\1/p' "$dir/abilities-stdout" 2>/dev/null)
  [ "$agreed" -gt 0 ] || bad="$bad no trial of the abilities test to hold to root's;"
  floor_held "the autopkgtest's trials of /" "$(sed -n 's/^  \(0x[0-9A-F]\{8\} \)/\1/p' "$dir/abilities-stdout" 2>/dev/null)" \
    "$user_floor" /
  if [ "$status" = 0 ] && [ -n "$got" ] && [ -z "$bad" ]; then
    say "ok autopkgtest: $got, the user's trials deciding $agreed bits as root's (autopkgtest -B --user vr $(basename "$dsc") -- null)"
  else
    fail "autopkgtest -B --user vr $(basename "$dsc") -- null ended with status $status:${bad:- ${got:-no tests named}}"
    tail -n 300 "$log" | sed 's/^/autopkgtest /' >>"$results"
  fi
  # What its tests did not hold, as they said. A user's commands leave most
  # bits of the flag word untried (root's trials above hold them): one line.
  grep -a -h '^skip: ' "$dir"/*-stdout 2>/dev/null | grep -v '^skip: untried ' |
    sed "s/^skip: /skip $release-$arch autopkgtest: /" >>"$results"
  untried=$(grep -a -h '^skip: untried 0x' "$dir"/*-stdout 2>/dev/null | cut -d' ' -f3 | tr '\n' ' ')
  [ -z "$untried" ] || say "skip $release-$arch autopkgtest: the bits no command of a user tries: ${untried% }"
}

case $1 in
install)
  results=$out/install
  echo "install-start at $(uptime_now) s" >"$out/times"
  deb=$(ls /vr/volreport_*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  apt-get install -y "$deb" >"$out/apt-install.log" 2>&1
  status=$?
  cases=$((cases + 1))
  if [ "$way" = apt ]; then
    if [ "$status" = 0 ] && [ "$(dpkg-query -W -f '${db:Status-Status}' volreport)" = installed ]; then
      say "ok install: apt-get install ./$(basename "$deb")"
    else
      fail "apt-get install ./$(basename "$deb") ended with $status:$(tail -n 5 "$out/apt-install.log" | sed 's/^/\n  /')"
    fi
  else
    # apt must refuse it for its Depends, and leave dpkg as it was.
    if [ "$status" != 0 ] && grep -qF "volreport : Depends: $depends but" "$out/apt-install.log" &&
      ! dpkg-query -W volreport >/dev/null 2>&1 && [ -z "$(dpkg --audit)" ] && [ ! -e /usr/bin/volreport ]; then
      say "ok refused: $(grep -F 'volreport : Depends' "$out/apt-install.log" | sed 's/^ *//')"
    else
      fail "apt-get install of a .deb this release's C library cannot take ended with $status:$(sed 's/^/\n  /' "$out/apt-install.log")"
    fi
  fi
  tar -xzf /vr/volreport-*-linux-*.tar.gz -C /opt || fail "the release archive does not unpack"
  echo "install-end at $(uptime_now) s" >>"$out/times"
  nfs_serve
  nfs_volumes
  [ "${zfs-}" = 1 ] && . /vr/guest_zfs.sh && zfs_make
  stacks_make
  echo "stacks-made at $(uptime_now) s" >>"$out/times"
  trials
  echo "trials-end at $(uptime_now) s" >>"$out/times"
  [ -z "${share_unc-}" ] || share_start
  echo "$cases $failed" >"$out/install.count"
  ;;
user)
  results=$out/user
  : >"$results"
  echo "user-login at $(uptime_now) s" >"$out/user.times"
  # A real logind session on the console.
  session=$(loginctl show-session "${XDG_SESSION_ID:-none}" -p Name -p Class -p Type -p TTY -p Remote 2>&1 | sort | tr '\n' ' ')
  cases=$((cases + 1))
  case $session in
    "Class=user Name=vr Remote=no TTY=tty"*" Type=tty ") say "ok session $XDG_SESSION_ID: $session" ;;
    *) fail "the user's login is not a logind session on the console: $session" ;;
  esac
  nfs_volumes
  runs user
  if [ -n "${share_unc-}" ]; then
    echo "share-user-start at $(uptime_now) s" >>"$out/user.times"
    share_runs user
  fi
  echo "user-done at $(uptime_now) s" >>"$out/user.times"
  echo "$cases $failed" >"$out/user.count"
  ;;
root)
  results=$out/root
  : >"$results"
  # The user's runs first, from the console's autologin: they make names on
  # the same volumes.
  for try in $(seq 300); do
    [ -f "$out/user.count" ] && break
    sleep 1
  done
  [ -f "$out/user.count" ] || fail "the user's session did not finish (see the console)"
  nfs_volumes
  HOME=/root runs root
  if [ -n "${share_unc-}" ]; then
    echo "share-root-start at $(uptime_now) s" >>"$out/times"
    share_runs root
    share_remount && { share_runs root; share_cost; }
    share_gone
    echo "share-done at $(uptime_now) s" >>"$out/times"
  fi
  echo "root-runs-done at $(uptime_now) s" >>"$out/times"
  stacks_rungs
  echo "root-done at $(uptime_now) s" >>"$out/times"
  nfs_after_runs
  nfs_end
  echo "nfs-done at $(uptime_now) s" >>"$out/times"
  [ -z "${shares-}" ] || { . /vr/guest_shares.sh && HOME=/root shares_remounted; }
  if [ "$way" = apt ]; then
    autopkgtest_run
  else
    say "skip $release-$arch autopkgtest: apt refuses the .deb here (libc6 older than its Depends), so no installed package to test"
  fi
  if [ "$way" = apt ]; then
    files=$(dpkg-query -L volreport | while read -r f; do [ -f "$f" ] && echo "$f"; done)
    apt-get remove -y volreport >"$out/apt-remove.log" 2>&1
    status=$?
    left=$(for f in $files; do [ -e "$f" ] && echo "$f"; done)
    cases=$((cases + 1))
    if [ "$status" = 0 ] && ! dpkg-query -W -f '${db:Status-Status}' volreport 2>/dev/null | grep -q . &&
      [ -z "$left" ] && [ -z "$(dpkg --audit)" ] && [ -n "$files" ]; then
      say "ok removed: apt-get remove volreport, none of its $(wc -w <<<"$files") files left"
    else
      fail "apt-get remove volreport ended with $status; left: ${left:-nothing};$(dpkg --audit)"
    fi
  fi
  read -r n f <"$out/install.count"
  cases=$((cases + n)) failed=$((failed + f))
  [ -f "$out/user.count" ] && read -r n f <"$out/user.count" && cases=$((cases + n)) failed=$((failed + f))
  {
    echo "@@@ $release-$arch"
    cat "$out/install" "$out/user" "$out/root" 2>/dev/null
    echo "kernel $(uname -r), systemd $(systemctl --version | head -n 1 | cut -d' ' -f2)"
    echo "removed at $(uptime_now) s" >>"$out/times"
    cat "$out/user.times" >>"$out/times" 2>/dev/null
    sort -k3 -n "$out/times" | sed 's/^/time /'
    systemd-analyze 2>/dev/null | head -n 1 | sed 's/^/time /'
    # What the system itself said went wrong, where a case failed.
    [ "$failed" = 0 ] || journalctl -b --no-pager -q -p warning | tail -n 40 | sed 's/^/journal /'
    echo "summary $cases cases $failed failures"
    echo "@@@ end"
  } >"$out/all"
  cat "$out/all" >/dev/disk/by-id/virtio-vr-results
  sync
  systemctl poweroff
  ;;
esac
