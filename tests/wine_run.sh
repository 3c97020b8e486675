#!/usr/bin/env bash
# Runs COMMAND (the Windows build under Wine) and prints its standard output,
# each CRLF line end as LF. Fails, saying why, when the program's exit status
# is not 0, when its output is not lines each ended by CRLF, as the Windows
# runtime writes them (a bare LF, a CR anywhere else, a last line not ended),
# or when it is not a whole report: the six lines, each in its place, or the
# one failure line. What each value must be is the caller's to hold.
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
report=$(sed 's/\r$//' "$out")
shape='GetVolumeInformation() should be fine!
Volume Name: *
Serial Number: [0-9]*
File System Name: *
Max Component Length: [0-9]*
File system flags: 0X[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]'
# Six lines exactly: the label may hold no line end, so each line's place is
# its number.
if ! { [ "$(wc -l <"$out")" = 6 ] && [[ $report == $shape ]] &&
  [[ $(sed -n 3p <<<"$report") =~ ^Serial\ Number:\ [0-9]+$ ]] &&
  [[ $(sed -n 5p <<<"$report") =~ ^Max\ Component\ Length:\ [0-9]+$ ]]; } &&
  ! { [ "$(wc -l <"$out")" = 1 ] && [[ $report =~ ^GetVolumeInformation\(\)\ failed,\ error\ [0-9]+$ ]]; }; then
  echo "wine_run.sh: not a whole report (six lines in place, or the failure line) from: $*" >&2
  sed 's/^/    /' <<<"$report" >&2
  exit 1
fi
printf '%s\n' "$report"
