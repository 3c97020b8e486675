#!/usr/bin/env bash
# The .deb: its control data, its files, what lintian and hardening-check say
# of it, and the program run from where it unpacks (under its emulator, for a
# build this machine cannot run).
#   package_deb.sh CPACK BUILD-DIR READELF OBJDUMP COMPILER VOLREPORT [EMULATOR...]
set -eu
cpack=$1
build=$2
readelf=$3
objdump=$4
compiler=$5
volreport=$6
shift 6
emulator=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# A build host need not be Debian; reading a .deb takes dpkg's own tools.
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is missing, so no .deb can be read here"; exit 77; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
echo "$deb"

arch=$(bash "$(dirname "$0")/debian_arch.sh" "$readelf" "$volreport") || fail "$arch"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = volreport ] || fail "package name $(field Package)"
[ "$(field Architecture)" = "$arch" ] || fail "architecture $(field Architecture) for an $arch binary"
[ "$(basename "$deb")" = "volreport_$(field Version)_$arch.deb" ] || fail "file name $(basename "$deb")"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"

# The program needs the C library alone, at the newest symbol version it uses.
depends=$(field Depends)
# Its dynamic loader, which some targets link for the stack guard, is the C
# library's too.
loader=$("$readelf" -l "$volreport" | sed -n 's|.*Requesting program interpreter: .*/\(.*\)\]|\1|p')
for lib in $("$readelf" -d "$volreport" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  [ "$lib" = libc.so.6 ] || [ "$lib" = "$loader" ] || fail "links more than the C library: $lib"
done
newest=$("$readelf" --version-info "$volreport" | grep -o 'Name: GLIBC_[0-9.]*' | sed 's/.*_//' | sort -V | tail -n 1)
[ "$depends" = "libc6 (>= $newest)" ] || fail "dependencies: '$depends', the binary needs GLIBC_$newest"
# Where dpkg knows that architecture's C library, its own reckoning agrees.
if dpkg-query -W -f='${db:Status-Status}' "libc6:$arch" 2>/dev/null | grep -qx installed; then
  mkdir -p "$work/shlibdeps/debian"
  touch "$work/shlibdeps/debian/control"
  cp "$volreport" "$work/shlibdeps/program"
  reckoned=$(cd "$work/shlibdeps" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O program 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  [ "$reckoned" = "$depends" ] || fail "dpkg-shlibdeps says '$reckoned', the package '$depends'"
  echo "dpkg-shlibdeps agrees: $depends"
fi

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/volreport usr/share/man/man1/volreport.1.gz usr/share/doc/volreport/copyright \
  usr/share/doc/volreport/changelog.gz; do
  [ -f "$work/root/$file" ] || fail "$file is missing"
done
zcat "$work/root/usr/share/man/man1/volreport.1.gz" | grep -q '^\.TH VOLREPORT 1' || fail "man page"
zcat "$work/root/usr/share/doc/volreport/changelog.gz" | head -n 1 |
  grep -qx "volreport ($(field Version)) unstable; urgency=medium" || fail "the changelog is not of this version"

# Lintian, at its most exacting, names nothing; nor does mandoc in the man page.
command -v lintian >/dev/null || fail "lintian is missing (scripts/setup installs it)"
# Its spelling check reads machine code as text too, where any three bytes
# may spell a word it knows ("wTH"); every byte the program prints is checked
# by the scenarios instead.
tags=$(lintian -I -E --pedantic --suppress-tags spelling-error-in-binary "$deb" 2>&1 |
  grep -v '^running with root privileges' || true)
[ -z "$tags" ] || fail "lintian: $tags"
command -v mandoc >/dev/null || fail "mandoc is missing (scripts/setup installs it)"
lint=$(zcat "$work/root/usr/share/man/man1/volreport.1.gz" | mandoc -Tlint -W warning 2>&1 || true)
[ -z "$lint" ] || fail "mandoc: $lint"

# The hardening, as the packaged binary has it.
bash "$(dirname "$0")/hardening.sh" "$work/root/usr/bin/volreport" "$volreport" "$readelf" "$objdump" \
  "$compiler" "$arch"

"${emulator[@]}" "$work/root/usr/bin/volreport" >"$work/packaged"
"${emulator[@]}" "$volreport" >"$work/built"
cmp "$work/packaged" "$work/built" || fail "the packaged program reports otherwise"
[ "$(head -n 1 "$work/packaged")" = "GetVolumeInformation() should be fine!" ] || fail "the packaged program's report"
cat "$work/packaged"
