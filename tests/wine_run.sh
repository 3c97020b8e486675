#!/usr/bin/env bash
# Runs COMMAND (a Windows program under Wine) and prints its standard output,
# each CRLF line end as LF. Fails, saying why, when the program's exit status
# is not 0, or when its output is not lines each ended by CRLF, as the Windows
# runtime writes them (a bare LF, a CR anywhere else, a last line not ended).
#   wine_run.sh COMMAND...
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$@" >"$out" || status=$?
if [ "$status" != 0 ]; then
  echo "wine_run.sh: exit status $status from: $*, after writing:" >&2
  sed 's/^/    /' "$out" >&2
  exit 1
fi
# The bytes as hexadecimal words, each CR LF pair as one word.
bytes=$(od -An -v -tx1 "$out" | tr -s ' \n' '  ')
lines=${bytes// 0d 0a/ CRLF}
if [[ $lines == *" 0d"* || $lines == *" 0a"* ]] || { [ -s "$out" ] && [[ $lines != *" CRLF " ]]; }; then
  echo "wine_run.sh: lines not each ended by CRLF from: $*" >&2
  od -c "$out" | head -n 20 >&2
  exit 1
fi
sed 's/\r$//' "$out"
