#!/usr/bin/env bash
# The real Windows build on Wine, given labels with control characters in the
# drive's label file (as a Linux volume mapped as a drive can hold them too):
# the report keeps its six lines, no control byte reaches the output but the
# line ends, and each control character is written as U+FFFD is.
#   wine_label.sh WINE EXE WIDE-TEXT
set -u
here=$(dirname "$0")
wine=$1
exe=$2
text=$3
label_file=$WINEPREFIX/drive_c/.windows-label
work=$(mktemp -d)
saved=$work/label
cp "$label_file" "$saved" 2>/dev/null || rm -f "$saved"
# The label the other tests find, as before.
restore() {
  if [ -f "$saved" ]; then cp "$saved" "$label_file"; else rm -f "$label_file"; fi
  rm -rf "$work"
}
trap restore EXIT
fail() { echo "FAIL $name: $*"; exit 1; }

# Wine keeps at most 11 characters of a label.
while IFS='|' read -r name label; do
  label=$(printf '%b' "$label")
  printf '%s' "$label" >"$label_file"
  # Wine reads the drive's label anew only in a fresh session.
  bash "$here/wine_server.sh" restart "$wine" || fail "no fresh Wine session"
  report=$(bash "$here/wine_run.sh" "$wine" "$exe") || fail "the run, as above"
  LC_ALL=C
  shown=$(printf '%s' "${label//[$'\x01'-$'\x1f'$'\x7f']/$'\xef\xbf\xbd'}" | "$wine" "$text") ||
    fail "wide-text"
  unset LC_ALL
  [ "$(wc -l <<<"$report")" = 6 ] || fail "not six lines: $report"
  [ "$(sed -n 2p <<<"$report")" = "Volume Name: $shown" ] ||
    fail "line 2 is '$(sed -n 2p <<<"$report" | od -c)', not 'Volume Name: $shown'"
  [ "$(sed -n 3p <<<"$report")" = "Serial Number: $(sed -n 3p <<<"$report" | tr -cd 0-9)" ] ||
    fail "line 3 is not the serial's"
  controls=$(tr -d '\n' <<<"$report" | LC_ALL=C tr -cd '\000-\037\177' | od -An -c)
  [ -z "$controls" ] || fail "control bytes in the output:$controls"
  echo "ok $name"
done <<'LABELS'
lf|a\nb
crlf|a\r\nb
cr|a\rb
osc|\033]0;T\007x
tab-del|a\tb\177c
LABELS
echo "each label's control characters written as U+FFFD, in six lines"
