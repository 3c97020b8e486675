#!/usr/bin/env bash
# Runs each fuzz target of a fuzz build (the fuzz preset) for a bounded time,
# all side by side, from its seeds in the tree and the corpus it grew before
# (kept in build/fuzz-corpus/TARGET, out of the tree); fails on any crash,
# sanitizer report, timeout or oracle difference, whose input is kept in
# build/fuzz-artifacts/TARGET (or below $FUZZ_STATE, where set).
#   run.sh BUILD-DIR [SECONDS [TARGET...]]   (15 s each by default)
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:?usage: run.sh BUILD-DIR [SECONDS [TARGET...]]}
seconds=${2:-15}
shift $(($# < 2 ? $# : 2))
targets=("$@")
state=${FUZZ_STATE:-$source_dir/build}
[ ${#targets[@]} -gt 0 ] ||
  targets=(mountinfo udev_record uevent_name utf8 volume_serial statmount_reply read_lines nfs_volumes smb_volume_label zfs_nvlist)

# Where each target's seeds are: the fixtures the tests already have, and
# seeds of its own.
seeds() {
  case $1 in
    mountinfo) echo "$source_dir/tests/linux/mountinfo" ;;
    udev_record | uevent_name) echo "$source_dir/tests/linux/udev" ;;
    zfs_nvlist) echo "$source_dir/tests/linux/zfs" ;;
    *) echo "$here/seeds/$1" ;;
  esac
}

declare -A pids=()
for target in "${targets[@]}"; do
  program=$build/tests/fuzz/fuzz-$target
  [ -x "$program" ] || { echo "FAIL $target: no $program (build the fuzz preset)"; exit 1; }
  corpus=$state/fuzz-corpus/$target
  artifacts=$state/fuzz-artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  [ -e "$here/$target.dict" ] && options+=(-dict="$here/$target.dict")
  "$program" "${options[@]}" "$corpus" "$(seeds "$target")" >"$artifacts/log" 2>&1 &
  pids[$target]=$!
done

failed=""
for target in "${targets[@]}"; do
  wait "${pids[$target]}"
  status=$?
  log=$state/fuzz-artifacts/$target/log
  done_line=$(grep -a 'DONE' "$log" | tail -1)
  if [ "$status" = 0 ] && [ -n "$done_line" ] && ! grep -aqE '^(==[0-9]+==ERROR|SUMMARY:|property broken)' "$log"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "ok   $target: $runs runs in ${seconds}s;${done_line#*DONE}"
    grep -aE '^(mountinfo|unescape): ' "$log" | sed 's/^/     /'
  else
    echo "FAIL $target (exit $status): its log and input are in ${log%/log}"
    grep -aE '^(==[0-9]+==ERROR|SUMMARY:|property broken|id [0-9]|unescaped|DEVNAME|ID_FS)' "$log" | head -5 | sed 's/^/     /'
    failed="$failed $target"
  fi
done
[ -z "$failed" ] || { echo "fuzzing failed:$failed"; exit 1; }
echo "fuzzing: ${#targets[@]} targets passed"
