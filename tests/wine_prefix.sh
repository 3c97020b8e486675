#!/usr/bin/env bash
# Makes the Wine prefix named by WINEPREFIX, once per build tree; the tests
# that use it would race if each made its own.
set -eu
wine=$1
if [ -f "$WINEPREFIX/.volreport-ready" ]; then
  exit 0
fi
rm -rf "$WINEPREFIX"
"$wine" wineboot --init
wineserver --wait
[ -d "$WINEPREFIX/drive_c/windows" ]
touch "$WINEPREFIX/.volreport-ready"
