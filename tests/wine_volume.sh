#!/usr/bin/env bash
# The real Windows build on Wine: its report of C:\ must show what the test
# set on the prefix's drive, the label and serial files Wine keeps for a
# drive that is a Unix directory. Nothing the test sets chooses the name, the
# length or the word (NTFS and 0X0000000A whatever the drive's type in Wine's
# registry, tried here), so only their form is held.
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
# wine_run.sh holds the status, the line ends and each line's place.
report=$(bash "$here/wine_run.sh" "$wine" "$exe") || fail "the report, as above"
echo "$report"
[ "$(sed -n 2p <<<"$report")" = "Volume Name: $label" ] || fail "label differs from the one set"
[ "$(sed -n 3p <<<"$report")" = "Serial Number: $((16#$serial))" ] || fail "serial differs from the one set"
[ "$(sed -n 1p <<<"$report")" = "GetVolumeInformation() should be fine!" ] || fail "first line"
echo "the report shows what was set on the drive"
