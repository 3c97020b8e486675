#!/usr/bin/env bash
# The real Windows build on Wine: its report of C:\ must show the label and
# serial set on the prefix's drive, as Wine's own "vol" shows them.
set -eu
here=$(dirname "$0")
wine=$1
exe=$2
drive=$WINEPREFIX/drive_c
label=VRTEST42
serial=8badf00d
printf '%s' "$label" >"$drive/.windows-label"
printf '%s' "$serial" >"$drive/.windows-serial"
# A running Wine session keeps what it read of the drive; a fresh one in its
# place stays up for the tests after this one (wine-server-stop ends it).
bash "$here/wine_server.sh" restart "$wine"

fail() { echo "FAIL: $*"; exit 1; }
report=$(bash "$here/wine_run.sh" "$wine" "$exe") || fail "the report, as above"
vol=$(bash "$here/wine_run.sh" "$wine" cmd /c vol c:) || fail "vol, as above"
echo "$report"
echo "$vol"

vol_label=$(sed -n 's/^ *Volume in drive [Cc] is //p' <<<"$vol")
vol_serial=$(sed -n 's/^ *Volume Serial Number is \([0-9A-Fa-f]\{4\}\)-\([0-9A-Fa-f]\{4\}\)$/\1\2/p' <<<"$vol")
[ "$vol_label" = "$label" ] || fail "vol shows label '$vol_label', not the one set"
[ "$((16#$vol_serial))" = "$((16#$serial))" ] || fail "vol shows serial $vol_serial, not the one set"

[ "$(wc -l <<<"$report")" = 6 ] || fail "the report is not six lines"
[ "$(sed -n 1p <<<"$report")" = "GetVolumeInformation() should be fine!" ] || fail "first line"
[ "$(sed -n 2p <<<"$report")" = "Volume Name: $vol_label" ] || fail "label differs from vol's"
[ "$(sed -n 3p <<<"$report")" = "Serial Number: $((16#$vol_serial))" ] || fail "serial differs from vol's"
grep -qx 'File System Name: [A-Za-z0-9]\+' <<<"$(sed -n 4p <<<"$report")" || fail "file-system name"
grep -qx 'Max Component Length: [1-9][0-9]*' <<<"$(sed -n 5p <<<"$report")" || fail "component length"
grep -qx 'File system flags: 0X[0-9A-F]\{8\}' <<<"$(sed -n 6p <<<"$report")" || fail "flag word"
echo "the report agrees with vol"
