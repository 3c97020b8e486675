#!/usr/bin/env bash
# A run clean under valgrind's memcheck: no invalid access, no use of an
# undefined value, nothing leaked, for the real program and for the report's
# failure path.
#   memcheck.sh VALGRIND VOLREPORT SCRIPTED
set -u
valgrind=$1
volreport=$2
scripted=$3
failed=0
check() { # check NAME COMMAND...
  local name=$1
  shift
  local out
  if out=$("$valgrind" --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=all \
    --show-leak-kinds=all "$@" 2>&1); then
    echo "ok $name"
  else
    echo "FAIL $name"
    echo "$out"
    failed=1
  fi
}
# Valgrind does not know statmount and refuses it, so here the query takes
# its mount-table path, which must give the same report.
check "volreport" "$volreport"
if [ -z "$(findmnt -n -o TARGET -T /)" ]; then
  echo "skip the mount-table path's report: no mount at / in sight (a chroot?)"
elif [ "$("$valgrind" --quiet "$volreport" 2>/dev/null)" = "$("$volreport")" ]; then
  echo "ok the mount-table path reports as the direct one"
else
  echo "FAIL the mount-table path reports otherwise"
  failed=1
fi
VOLREPORT_SCENARIO='ok|Label|1|ext4|255|3' check "report" "$scripted"
VOLREPORT_SCENARIO='fail|5' check "failure line" "$scripted"
exit $failed
