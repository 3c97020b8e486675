#!/usr/bin/env bash
# Makes the Wine prefix named by WINEPREFIX, and the runtime directory named
# by XDG_RUNTIME_DIR, once per build tree; the tests that use them would race
# if each made its own.
set -eu
wine=$1
# The session's runtime directory: private to its user, as a login makes it.
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
if [ -f "$WINEPREFIX/.volreport-ready" ]; then
  exit 0
fi
rm -rf "$WINEPREFIX"
"$wine" wineboot --init
wineserver --wait
[ -d "$WINEPREFIX/drive_c/windows" ]
touch "$WINEPREFIX/.volreport-ready"
