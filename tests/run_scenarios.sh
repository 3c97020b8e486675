#!/usr/bin/env bash
# Runs each row of a scenario table against the program and compares the exact
# bytes of standard output, standard error and the exit status.
#   run_scenarios.sh TABLE [--crlf] [--text WIDE-TEXT] -- COMMAND...
# With --crlf, each LF of a row's expected output is CRLF, as the Windows
# runtime writes it, and nothing else is.
# WIDE-TEXT (tests/wide_text.cpp) gives the table, as wide_text TEXT, what the
# runtime writes for a name; it runs as the program does, under COMMAND's
# emulator (COMMAND's words before the last).
# Stops at the first mismatch and names its row. Every row of the table for
# this build must run: the rows are counted apart from running them, as lines
# that start with row, native_row or windows_row.
set -u
table=$1
shift
crlf=0
if [ "$1" = --crlf ]; then
  crlf=1
  shift
fi
text=""
if [ "$1" = --text ]; then
  text=$2
  shift 2
fi
[ "$1" = -- ] && shift
command=("$@")

wide_text() {
  [ -n "$text" ] || { echo "run_scenarios.sh: the table needs --text" >&2; exit 2; }
  printf '%s' "$1" | "${command[@]:0:${#command[@]}-1}" "$text" ||
    { echo "run_scenarios.sh: $text fails on '$1'" >&2; exit 2; }
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=0

row() {
  local name=$1 scenario=$2 expected=$3
  shift 3
  local status=0
  VOLREPORT_SCENARIO=$scenario "${command[@]}" "$@" >"$work/out" 2>"$work/err" || status=$?
  if [ "$crlf" = 1 ]; then
    expected=${expected//$'\n'/$'\r\n'}
  fi
  printf '%s' "$expected" >"$work/expected"
  if [ "$status" != 0 ]; then
    echo "FAIL $name: exit status $status, expected 0"
    cat "$work/err"
    exit 1
  fi
  if ! cmp -s "$work/expected" "$work/out"; then
    echo "FAIL $name: standard output differs (expected, then got):"
    od -c "$work/expected" | head -40
    od -c "$work/out" | head -40
    exit 1
  fi
  if [ -s "$work/err" ]; then
    echo "FAIL $name: wrote to standard error:"
    cat "$work/err"
    exit 1
  fi
  echo "ok $name"
  rows=$((rows + 1))
}

# Rows whose output is the runtime's own choice, on one build only.
native_row() { [ "$crlf" = 1 ] || row "$@"; }
windows_row() { [ "$crlf" = 0 ] || row "$@"; }

if [ ! -f "$table" ] || [ ! -r "$table" ]; then
  echo "FAIL: no table $table"
  exit 1
fi
if [ "$crlf" = 1 ]; then
  kinds='row|windows_row'
else
  kinds='row|native_row'
fi
held=$(grep -cE "^($kinds)[[:space:]]" "$table")
[ "$held" -gt 0 ] || { echo "FAIL: $table holds no rows"; exit 1; }

status=0
# shellcheck source=scenarios.sh
. "$table" || status=$?
if [ "$status" != 0 ]; then
  echo "FAIL: $table stops with status $status after $rows of its $held rows"
  exit 1
fi
if [ "$rows" != "$held" ]; then
  echo "FAIL: $rows rows ran, where $table holds $held"
  exit 1
fi
echo "all $rows rows match"
