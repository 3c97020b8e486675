#!/usr/bin/env bash
# The Windows .zip holds the executable as built, the README and the license,
# and what it holds runs.
#   package_zip.sh CPACK BUILD-DIR EXE WINE
set -eu
cpack=$1
build=$2
exe=$3
wine=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$work/out" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
zip=$(ls "$work"/out/*.zip)
echo "$zip"
mkdir "$work/root"
(cd "$work/root" && cmake -E tar xf "$zip")
[ "$(cd "$work/root" && find . -type f | sort | tr '\n' ' ')" = "./LICENSE ./README.md ./bin/volreport.exe " ] ||
  fail "contents: $(cd "$work/root" && find . -type f)"
cmp "$work/root/bin/volreport.exe" "$exe" || fail "the packaged executable is not the one built"
grep -q '^MIT License' "$work/root/LICENSE" || fail "license"
report=$(bash "$(dirname "$0")/wine_run.sh" "$wine" "$work/root/bin/volreport.exe") ||
  fail "the packaged executable's run, as above"
[ "$(head -n 1 <<<"$report")" = "GetVolumeInformation() should be fine!" ] ||
  fail "the packaged executable does not report: $report"
