#!/usr/bin/env bash
# The report reaches standard output, a pipe, in one write(2) that carries all
# of it, so that no other writer's bytes can land inside a line and no reader
# sees one cut short. Natively strace names the file each write goes to;
# under qemu-user its -strace log is followed through dup, dup3 and close.
#   one_write.sh [--refuse SECCOMP-REFUSE] VOLREPORT SCRIPTED [EMULATOR...]
set -u
refuse=""
if [ "$1" = --refuse ]; then
  refuse=$2
  shift 2
fi
volreport=$1
scripted=$2
shift 2
emulator=("$@")
if [ ${#emulator[@]} = 0 ] && ! strace -o /dev/null true 2>/dev/null; then
  echo "skip: strace is missing (scripts/setup installs it) or may not trace here"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program under RLIMIT_NOFILE 5 when set, with nothing open past standard
# error, as a plain program starts. Under qemu-user the limit binds the
# emulator's table, which is the program's; its log goes to standard error, so
# it takes no descriptor there.
under_limit=()
# The sizes of the writes that reached the test's pipe, one a line.
writes_natively() {
  strace -f -y -e trace=write -o "$work/log" "${under_limit[@]}" "$@" |
    { readlink /proc/self/fd/0 >"$work/pipe"; cat >"$work/out"; }
  awk -v pipe="<$(cat "$work/pipe")>," '$2 ~ /^write\(/ && index($2, pipe) { print $NF }' "$work/log"
}
writes_emulated() {
  "${under_limit[@]}" "${emulator[@]}" -strace "$@" >"$work/out" 2>"$work/log"
  # Descriptors that are standard output: 1, and what dup and dup3 make of it.
  awk 'BEGIN { out[1] = 1 }
       { if (!match($2, /^[a-z0-9_]+\(/)) next
         call = substr($2, 1, RLENGTH - 1); split(substr($2, RLENGTH + 1), arg, /[,)]/); result = $NF }
       result !~ /^[0-9]+$/ { next }
       call == "write" && (arg[1] in out) { print result }
       call == "dup" { if (arg[1] in out) out[result] = 1; else delete out[result] }
       (call == "dup2" || call == "dup3") { if (arg[1] in out) out[arg[2]] = 1; else delete out[arg[2]] }
       call == "close" { delete out[arg[1]] }' "$work/log"
}

typical='ok|DATA|0x1234ABCD|NTFS|255|0x002F00FF'
typical_out='GetVolumeInformation() should be fine!
Volume Name: DATA
Serial Number: 305441741
File System Name: NTFS
Max Component Length: 255
File system flags: 0X002F00FF
'

# row NAME SCENARIO EXPECTED PROGRAM: EXPECTED is the exact output, or
# "report" for six lines of a report.
row() {
  local name=$1 scenario=$2 expected=$3 program=$4
  local sizes
  if [ ${#emulator[@]} = 0 ]; then
    sizes=$(VOLREPORT_SCENARIO=$scenario writes_natively "$program")
  else
    sizes=$(VOLREPORT_SCENARIO=$scenario writes_emulated "$program")
  fi
  local bytes
  bytes=$(stat -c %s "$work/out")
  if [ "$expected" = report ]; then
    [ "$(wc -l <"$work/out")" = 6 ] && [ "$(head -n 1 "$work/out")" = "GetVolumeInformation() should be fine!" ] ||
      { echo "FAIL $name: not a report of six lines:"; cat "$work/out"; exit 1; }
  elif [ "$(cat "$work/out"; echo .)" != "$expected." ]; then
    echo "FAIL $name: printed other than expected:"
    cat "$work/out"
    exit 1
  fi
  if [ "$sizes" != "$bytes" ]; then
    echo "FAIL $name: $(echo "$sizes" | grep -c .) writes to standard output (of" \
         "$(echo "$sizes" | tr '\n' ' ')bytes) where one of all $bytes bytes was expected"
    exit 1
  fi
  echo "ok $name: one write of $bytes bytes"
}

row "the machine's report" - report "$volreport"
# As few descriptors as a plain program needs, the report the same bytes.
cp "$work/out" "$work/unlimited"
under_limit=(bash -c 'exec 3>&- 4>&-; ulimit -n 5 && exec "$@"' -)
row "the machine's report, RLIMIT_NOFILE 5" - report "$volreport"
cmp -s "$work/out" "$work/unlimited" ||
  { echo "FAIL: with RLIMIT_NOFILE 5 the report reads otherwise:"; cat "$work/out"; exit 1; }
under_limit=()
# Where descriptors are tight or no file in memory can be made, a report of
# ASCII needs none: the six lines still go out in one write. (The dynamic
# loader needs a fourth descriptor to open the C library.)
under_limit=(bash -c 'exec 3>&- 4>&-; ulimit -n 4 && exec "$@"' -)
row "a report, RLIMIT_NOFILE 4" "$typical" "$typical_out" "$scripted"
under_limit=()
if [ -z "$refuse" ]; then
  echo "skip memfd_create refused: no seccomp-refuse for this build (cross builds)"
else
  for err in ENOSYS EPERM; do
    under_limit=("$refuse" "memfd=$err" --)
    row "a report, memfd_create refused ($err)" "$typical" "$typical_out" "$scripted"
  done
  under_limit=()
fi
row "the failure line" 'fail|21' $'GetVolumeInformation() failed, error 21\n' "$scripted"
# Names of 260 characters that the C library writes as 7 bytes each.
widest=$(printf '\\u33af%.0s' {1..260})
row "the longest report" "ok|$widest|4294967295|$widest|4294967295|0xFFFFFFFF" report "$scripted"
cp "$work/out" "$work/longest"

# Under a file-size limit standard output, a pipe, still gets the whole
# report once: the limit may stop the program's own gathering, which is a
# file, and must not cost the reader a byte nor give it one twice.
same_under_limit() { # same_under_limit NAME EXPECTED-FILE BYTES COMMAND...
  local name=$1 expected=$2 limit=$3
  shift 3
  local status=0
  prlimit --fsize="$limit" "${emulator[@]}" "$@" | cat >"$work/limited" || status=$?
  if [ "$status" != 0 ] || ! cmp -s "$work/limited" "$expected"; then
    echo "FAIL $name under a file-size limit of $limit bytes (status $status):"
    cat "$work/limited"
    exit 1
  fi
  echo "ok $name under a file-size limit of $limit bytes: the same bytes"
}
same_under_limit "the machine's report" "$work/unlimited" 100 "$volreport"
same_under_limit "the machine's report" "$work/unlimited" 0 "$volreport"
VOLREPORT_SCENARIO="ok|$widest|4294967295|$widest|4294967295|0xFFFFFFFF" \
  same_under_limit "the longest report" "$work/longest" 512 "$scripted"

# A terminal too: the stream holds the report whatever standard output is,
# where the C library would write a terminal's line by line. strace names
# the terminal's device.
if [ ${#emulator[@]} != 0 ]; then
  echo "skip the terminal: followed natively only"
elif ! command -v script >/dev/null || ! script -qec true /dev/null >/dev/null 2>&1; then
  echo "skip the terminal: script(1) is missing or cannot make a terminal here"
else
  script -qec "strace -f -y -e trace=write -o $(printf %q "$work/log") $(printf %q "$volreport")" \
    /dev/null >/dev/null
  sizes=$(awk '$2 ~ /^write\(1<\/dev\/pts\/[0-9]+>,/ { print $NF }' "$work/log")
  bytes=$(stat -c %s "$work/unlimited")
  if [ "$sizes" != "$bytes" ]; then
    echo "FAIL the machine's report on a terminal: $(echo "$sizes" | grep -c .) writes (of" \
         "$(echo "$sizes" | tr '\n' ' ')bytes) where one of all $bytes bytes was expected"
    exit 1
  fi
  echo "ok the machine's report on a terminal: one write of $bytes bytes"
fi
