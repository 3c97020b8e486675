# Emulated boots side by side, as many at once as there are processors.
# Where VR_SLOTS names a directory, its lock files are the slots, shared by
# every test run that names it (the test command runs the boot test and the
# whole systems at once), so that two such runs share the processors rather
# than each taking them all. Sourced by the boot and system tests.
#   slotted CMD...   runs CMD in the background once a slot is free; slots
#                    go in the order asked for within one run
slot_dir=${VR_SLOTS:-}
if [ -z "$slot_dir" ]; then
  slot_dir=$(mktemp -d)
  trap 'rm -rf "$slot_dir"' EXIT
fi
mkdir -p "$slot_dir"
slot_count=$(nproc)
slotted() {
  local i slot
  while :; do
    for ((i = 0; i < slot_count; i++)); do
      exec {slot}>>"$slot_dir/$i"
      if flock -n "$slot"; then
        # The lock is the open file's: it is held until CMD and everything
        # it starts have ended.
        "$@" &
        exec {slot}>&-
        return 0
      fi
      exec {slot}>&-
    done
    sleep 1
  done
}
