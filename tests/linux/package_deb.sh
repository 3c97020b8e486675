#!/usr/bin/env bash
# The .deb: its control data, its files, and the program run from where it
# unpacks.
#   package_deb.sh CPACK BUILD-DIR VOLREPORT
set -eu
cpack=$1
build=$2
volreport=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
echo "$deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = volreport ] || fail "package name $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
[ -n "$(field Version)" ] || fail "no version"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"
# The program needs the C library and nothing else.
grep -qE '^libc6 \(>= [0-9.]+\)$' <<<"$(field Depends)" || fail "dependencies: '$(field Depends)'"

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/volreport usr/share/man/man1/volreport.1.gz usr/share/doc/volreport/copyright; do
  [ -f "$work/root/$file" ] || fail "$file is missing"
done
zcat "$work/root/usr/share/man/man1/volreport.1.gz" | grep -q '^\.TH VOLREPORT 1' || fail "man page"

"$work/root/usr/bin/volreport" >"$work/packaged"
"$volreport" >"$work/built"
cmp "$work/packaged" "$work/built" || fail "the packaged program reports otherwise"
[ "$(head -n 1 "$work/packaged")" = "GetVolumeInformation() should be fine!" ] || fail "the packaged program's report"
cat "$work/packaged"
