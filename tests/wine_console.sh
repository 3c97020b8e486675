#!/usr/bin/env bash
# The real Windows build, and the report played back with the longest names,
# on a Wine console (a pseudo-terminal that script(1) gives it): each hands
# the whole report to the console in one write, as to a file, so no other
# writer can land inside a line. Wine's trace of the console's WriteConsoleW
# gives each write and its length in characters; the length expected is that
# of the same run's output to a file, one byte a character.
#   wine_console.sh WINE EXE SCRIPTED-EXE
set -u
wine=$1
exe=$2
scripted=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v script >/dev/null || { echo "FAIL: no script(1) (util-linux) for a terminal"; exit 1; }
long=$(printf '%s' {A..Y}{A..Y}{A..Y} | head -c 259)Z

while IFS='|' read -r name program scenario; do
  export VOLREPORT_SCENARIO=$scenario
  fail() { echo "FAIL $name: $*"; exit 1; }
  "$wine" "$program" >"$work/file" 2>/dev/null || fail "exit status $? to a file"
  size=$(wc -c <"$work/file")
  [ "$size" -gt 0 ] || fail "nothing written to a file"
  # The trace goes to a file of its own; the terminal gets only the report.
  WINEDEBUG=-all,trace+console script -qec "$(printf '%q ' "$wine" "$program") 2>$(printf '%q' "$work/trace")" \
    /dev/null >"$work/terminal" </dev/null || fail "exit status $? on a terminal"
  # WriteConsoleW (HANDLE,L"TEXT",COUNT,...); a long TEXT is shown cut, ending "...
  writes=$(sed -n 's/.*:WriteConsoleW ([0-9A-Fa-f]*,L".*"\(\.\.\.\)\{0,1\},\([0-9]*\),.*/\2/p' "$work/trace")
  [ -n "$writes" ] || fail "Wine traced no console write (stdout not a console?)"
  [ "$(wc -l <<<"$writes")" = 1 ] || fail "$(wc -l <<<"$writes") console writes, of $(tr '\n' ' ' <<<"$writes")characters"
  [ "$writes" = "$size" ] || fail "one console write of $writes characters, where a file gets $size bytes"
  grep -qa 'File system flags: 0X' "$work/terminal" || fail "the terminal did not show the report"
  echo "ok $name: one console write of $writes characters"
done <<CASES
typical|$exe|
longest-names|$scripted|ok|$long|4294967295|$long|4294967295|0xFFFFFFFF
CASES
