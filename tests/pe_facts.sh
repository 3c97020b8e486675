#!/usr/bin/env bash
# The Windows executable is a 32-bit x86 console program that imports only
# the system's own DLLs and carries the manifest that runs it as the invoker.
set -eu
exe=$1
objdump=$2
windres=$3
fail() { echo "FAIL: $*"; exit 1; }

headers=$("$objdump" -p "$exe")
grep -q 'file format pei-i386$' <<<"$headers" || fail "not a PE image for i386"
"$objdump" -f "$exe" | grep -q '^architecture: i386' || fail "not Intel 80386 code"
grep -qE '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)$' <<<"$headers" || fail "not PE32"
grep -qE '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)$' <<<"$headers" || fail "not a console program"

dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$dlls" = "kernel32.dll msvcrt.dll " ] || fail "imports DLLs other than the system's: $dlls"

resources=$("$windres" -i "$exe" -O rc)
grep -q '^1 24 ' <<<"$resources" || fail "no manifest as resource 1 of type 24"
[ "$(grep -c ' 24 ' <<<"$resources")" = 1 ] || fail "more than one manifest"
grep -q 'requestedExecutionLevel level=""asInvoker"" uiAccess=""false""' <<<"$resources" ||
  fail "the manifest does not ask for asInvoker without uiAccess"
echo "PE32 i386 console program, imports: $dlls, manifest asInvoker"
