#!/usr/bin/env bash
# Output that cannot be written never changes the exit status.
#   output_errors.sh [EMULATOR...] VOLREPORT
set -u
volreport=("$@")
failed=0
expect_zero() {
  if [ "$2" = 0 ]; then echo "ok $1"; else echo "FAIL $1: exit status $2"; failed=1; fi
}

"${volreport[@]}" >&-
expect_zero "standard output closed" $?

"${volreport[@]}" >/dev/full
expect_zero "standard output on a full device" $?

# The reader is gone before the first write.
status_file=$(mktemp)
{ sleep 1; "${volreport[@]}"; echo $? >"$status_file"; } | true
expect_zero "pipe whose reader has gone" "$(cat "$status_file")"
rm -f "$status_file"

# A file-size limit: each write past it fails with EFBIG, and by default its
# signal (SIGXFSZ) would end the program first.
scratch=$(mktemp -d)
(ulimit -f 0; exec "${volreport[@]}" >"$scratch/report")
expect_zero "standard output on a file past the file-size limit" $?
rm -rf "$scratch"
exit $failed
