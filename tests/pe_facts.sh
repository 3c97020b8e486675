#!/usr/bin/env bash
# The Windows executable is a 32-bit x86 console program that imports only
# the system's own DLLs, is marked for ASLR (with the relocations that takes),
# DEP and terminal servers, and carries the manifest that runs it as the
# invoker and the version of the project it was built from.
#   pe_facts.sh EXE OBJDUMP WINDRES VERSION
set -eu
exe=$1
objdump=$2
windres=$3
version=$4
fail() { echo "FAIL: $*"; exit 1; }

headers=$("$objdump" -p "$exe")
grep -q 'file format pei-i386$' <<<"$headers" || fail "not a PE image for i386"
"$objdump" -f "$exe" | grep -q '^architecture: i386' || fail "not Intel 80386 code"
grep -qE '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)$' <<<"$headers" || fail "not PE32"
grep -qE '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)$' <<<"$headers" || fail "not a console program"

dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$dlls" = "kernel32.dll msvcrt.dll " ] || fail "imports DLLs other than the system's: $dlls"

characteristics=$(sed -n 's/^DllCharacteristics[[:space:]]*//p' <<<"$headers")
for mark in 0040:DYNAMIC_BASE 0100:NX_COMPAT 8000:TERMINAL_SERVICE_AWARE; do
  (((16#$characteristics & 16#${mark%%:*}) != 0)) || fail "not marked ${mark#*:} ($characteristics)"
done
# An image that may load anywhere needs its base relocations.
"$objdump" -h "$exe" | grep -qE '^ +[0-9]+ \.reloc ' || fail "no .reloc section"
grep -q '^PE File Base Relocations' <<<"$headers" || fail "no base relocations"

resources=$("$windres" -i "$exe" -O rc)
grep -q '^1 24 ' <<<"$resources" || fail "no manifest as resource 1 of type 24"
[ "$(grep -c ' 24 ' <<<"$resources")" = 1 ] || fail "more than one manifest"
grep -q 'requestedExecutionLevel level=""asInvoker"" uiAccess=""false""' <<<"$resources" ||
  fail "the manifest does not ask for asInvoker without uiAccess"
# The version resource, field by field.
[ "$(grep -c 'VERSIONINFO' <<<"$resources")" = 1 ] || fail "not one version resource"
IFS=. read -r major minor patch <<<"$version"
numbers="$major, $minor, $patch, 0"
grep -qx " FILEVERSION $numbers" <<<"$resources" || fail "FILEVERSION is not $numbers"
grep -qx " PRODUCTVERSION $numbers" <<<"$resources" || fail "PRODUCTVERSION is not $numbers"
grep -qx ' FILETYPE 0x1' <<<"$resources" || fail "not of the application file type"
string() { sed -n "s/^ *VALUE \"$1\", \"\(.*\)\"\$/\1/p" <<<"$resources"; }
copyright=$(grep -m1 '^Copyright ' "$(dirname "$0")/../LICENSE")
while IFS='|' read -r field want; do
  [ "$(string "$field")" = "$want" ] || fail "$field is '$(string "$field")', not '$want'"
done <<FIELDS
FileVersion|$version
ProductVersion|$version
ProductName|volreport
OriginalFilename|volreport.exe
InternalName|volreport
FileDescription|Prints the properties of the system volume
LegalCopyright|$copyright
FIELDS
grep -q 'VALUE "Translation", 0x409, 1200' <<<"$resources" || fail "no U.S. English Unicode translation"

echo "PE32 i386 console program, imports: $dlls, DllCharacteristics $characteristics, manifest asInvoker, version $version"
