#!/usr/bin/env bash
# The release archive: its name and exact contents, a static program in it
# with no loader and no library to find, its hardening, and its report the
# dynamic program's, run with no sysroot under an emulator.
#   package_archive.sh CPACK BUILD-DIR SOURCE READELF OBJDUMP COMPILER STATIC DYNAMIC [EMULATOR...]
set -eu
cpack=$1
build=$2
source=$3
readelf=$4
objdump=$5
compiler=$6
static=$7
dynamic=$8
shift 8
emulator=("$@")
# The emulator alone, without the -L that finds a sysroot's libraries.
bare=()
[ ${#emulator[@]} -gt 0 ] && bare=("${emulator[0]}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G TGZ -B "$work/out" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
archive=$(ls "$work"/out/*.tar.gz)
arch=$(bash "$(dirname "$0")/debian_arch.sh" "$readelf" "$static") || fail "$arch"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")/\1/p' "$build/CPackConfig.cmake")
top=volreport-$version-linux-$arch
[ "$(basename "$archive")" = "$top.tar.gz" ] || fail "archive name $(basename "$archive"), expected $top.tar.gz"
echo "$archive"

# Exactly these files, owned by root, under one directory.
listing=$(tar tvzf "$archive")
files=$(tar tzf "$archive" | grep -v '/$' | sort)
expected=$(printf '%s\n' "$top/LICENSE" "$top/README.md" "$top/bin/volreport" \
  "$top/share/man/man1/volreport.1.gz" | sort)
[ "$files" = "$expected" ] || fail "the archive holds $(tr '\n' ' ' <<<"$files")"
! grep -v ' root/root ' <<<"$listing" || fail "files not owned by root"
grep -q "^-rwxr-xr-x .* $top/bin/volreport\$" <<<"$listing" || fail "the program is not executable by all"
tar xzf "$archive" -C "$work"
cmp "$work/$top/README.md" "$source/README.md"
cmp "$work/$top/LICENSE" "$source/LICENSE"
cmp "$work/$top/share/man/man1/volreport.1.gz" "$build/volreport.1.gz"
program=$work/$top/bin/volreport

# Static: nothing for a loader to do, or to find.
headers=$("$readelf" -lW "$program")
! grep -q 'INTERP' <<<"$headers" || fail "the program asks for an interpreter"
! "$readelf" -dW "$program" | grep -q '(NEEDED)' || fail "the program needs a library: $("$readelf" -dW "$program" | grep NEEDED)"
link=static
grep -q 'Type: *DYN' <<<"$("$readelf" -h "$program")" && link=static-PIE
echo "$link, $(stat -c %s "$program") bytes stripped"

bash "$(dirname "$0")/hardening.sh" "$program" "$static" "$readelf" "$objdump" "$compiler" "$arch" \
  "$build/liblinux_volume.a"

# The same report as the dynamic program's; under an emulator, with no sysroot.
"${bare[@]}" "$program" >"$work/static.out" 2>"$work/static.err" || fail "the archive's program: $(cat "$work/static.err")"
"${emulator[@]}" "$dynamic" >"$work/dynamic.out"
cmp "$work/static.out" "$work/dynamic.out" || fail "the static program reports otherwise than the dynamic one"
[ ! -s "$work/static.err" ] || fail "the archive's program wrote to standard error: $(cat "$work/static.err")"
cat "$work/static.out"
