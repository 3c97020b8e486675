#!/usr/bin/env bash
# The program in a stack of 16 KiB (RLIMIT_STACK), where /bin/true runs: the
# same report as with the default limit, on the direct path, down the
# fallbacks (statmount, statx and the label ioctl refused) and for the
# report of names beyond ASCII. The kernel moves the stack's start by up to
# 8 KiB at random each run, so each case runs twenty times; the environment
# lies on the stack too, so each runs with none but its scenario (with a
# caller's few KiB of it, /bin/true fails there as well).
#   small_stack.sh VOLREPORT SCRIPTED [SECCOMP-REFUSE]
set -u
volreport=$1 scripted=$2 refuse=${3:-}
limit=16384
if ! env -i prlimit --stack=$limit /bin/true 2>/dev/null; then
  echo "skip: /bin/true does not run in a stack of $limit bytes here"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
scenario=""
same() { # same NAME COMMAND...: twenty runs under the limit, each as one without it
  local name=$1 i status
  shift
  env -i ${scenario:+"VOLREPORT_SCENARIO=$scenario"} "$@" >"$work/expected" 2>&1
  for i in $(seq 20); do
    status=0
    env -i ${scenario:+"VOLREPORT_SCENARIO=$scenario"} prlimit --stack=$limit "$@" >"$work/got" 2>&1 ||
      status=$?
    if [ "$status" != 0 ] || ! cmp -s "$work/got" "$work/expected"; then
      echo "FAIL $name, run $i in a stack of $limit bytes: exit status $status, printed:"
      cat "$work/got"
      failed=1
      return
    fi
  done
  echo "ok $name: twenty runs in a stack of $limit bytes, each the same report"
}
same "the machine's report" "$volreport"
if [ -n "$refuse" ]; then
  same "the machine's report down the fallbacks" "$refuse" statmount=ENOSYS statx=ENOSYS label=ENOTTY -- "$volreport"
else
  echo "skip the fallbacks: no seccomp-refuse for this build (cross builds)"
fi
# Each character converted by the C library's transliteration, as 7 bytes.
wide=$(printf '\\u33af%.0s' {1..60})
scenario="ok|$wide|4294967295|$wide|4294967295|0xFFFFFFFF"
same "a report of names beyond ASCII" "$scripted"
[ "$(sed -n 2p "$work/expected" | wc -c)" = $((13 + 60 * 7 + 1)) ] ||
  { echo "FAIL: the report's label is not 60 characters of 7 bytes"; failed=1; }
exit $failed
