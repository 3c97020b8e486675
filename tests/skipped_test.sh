#!/usr/bin/env bash
# skipped.sh on a small project of its own, run by this CMake's ctest: the
# tests it skipped, each with its reason (its "skip" line, else its first
# line), and the "skip" lines of tests that ran, and nothing else.
#   skipped_test.sh CMAKE CTEST
set -u
cmake=$1
ctest=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME needs-root COMMAND sh -c "echo 'a line first'; echo 'skip: chroots need root'; exit 77")
add_test(NAME says-why-first COMMAND sh -c "echo 'strace is missing'; exit 77")
add_test(NAME says-nothing COMMAND sh -c "exit 77")
set_tests_properties(needs-root says-why-first says-nothing PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME in-part COMMAND sh -c "echo 'ok root'; echo 'skip loop images: they need root'; seq 20000; echo 'SKIP xfs: no driver'")
add_test(NAME all-of-it COMMAND sh -c "echo 'ok: nothing skipped here'; echo 'no skip: a word inside a line'")
CMAKE
"$cmake" -S "$work" -B "$work/build" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
"$ctest" --test-dir "$work/build" >"$work/console" 2>&1
got=$(bash "$here/skipped.sh" t "$work/console" "$work/build" | sort)
want=$(sort <<'WANT'
  t: needs-root skipped: skip: chroots need root
  t: says-why-first skipped: strace is missing
  t: says-nothing skipped: (it printed no reason)
  t: in-part, in part: skip loop images: they need root
  t: in-part, in part: SKIP xfs: no driver
WANT
)
if [ "$got" != "$want" ]; then
  echo "FAIL: skipped.sh said:"; printf '%s\n' "$got"
  echo "where it should say:"; printf '%s\n' "$want"
  echo "ctest printed:"; cat "$work/console"
  exit 1
fi
echo "ok: $(wc -l <<<"$want") things not tested, each named with its reason"
