#!/usr/bin/env bash
# One .deb the source package built: its control data against its program,
# its relations against the libraries' own records in the root it was built
# in, its files, the man page, the hardening, and the packaged program run
# with the build root's C library (under qemu-user for a foreign
# architecture), printing byte for byte what the preset's own build prints.
#   check_deb.sh DEB BUILD-ROOT PRESET-PROGRAM
# BUILD-ROOT is the root dpkg-buildpackage ran in (its compiler's start
# files, libblkid1's symbols file, the C library): / for a package built on
# this machine. PRESET-PROGRAM is build/<preset>/volreport of this tree,
# which the package was built from.
set -eu
deb=$(realpath "$1")
root=$(realpath "$2")
built=$3
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $(basename "$deb"): $*"; exit 1; }
for tool in dpkg-deb readelf objdump mandoc hardening-check; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
done
[ -x "$built" ] || fail "no preset program $built to compare with (build the preset first)"

dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/volreport
[ -f "$program" ] || fail "usr/bin/volreport is missing"
arch=$(bash "$source/tests/linux/debian_arch.sh" readelf "$program") || fail "$arch"

field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version)
[ "$(field Package)" = volreport ] || fail "package name $(field Package)"
[ "$(field Architecture)" = "$arch" ] || fail "architecture $(field Architecture) for an $arch binary"
[ "$(basename "$deb")" = "volreport_${version}_$arch.deb" ] || fail "file name $(basename "$deb")"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"

# The C library alone, and its loader, at the newest symbol version used.
loader=$(readelf -l "$program" | sed -n 's|.*Requesting program interpreter: \(.*\)\]|\1|p')
[ -n "$loader" ] || fail "no program interpreter: not a dynamic program"
for lib in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  [ "$lib" = libc.so.6 ] || [ "$lib" = "${loader##*/}" ] || fail "links more than the C library: $lib"
done
newest=$(readelf --version-info "$program" | grep -o 'Name: GLIBC_[0-9.]*' | sed 's/.*_//' | sort -V | tail -n 1)
[ "$(field Depends)" = "libc6 (>= $newest)" ] || fail "Depends: '$(field Depends)', the program needs GLIBC_$newest"

# libblkid is opened at run time, so no shlibs reckoning sees it: the
# Recommends must be the newest version libblkid1's symbols file gives for
# the names the program looks up, read off the program itself.
names=$(strings -a "$program" | grep -xE 'blkid_[a-z_]+' | sort -u)
[ -n "$names" ] || fail "no blkid_ name in the program, though it recommends libblkid1"
symbols=$(ls "$root"/var/lib/dpkg/info/libblkid1:*.symbols 2>/dev/null | head -n 1)
[ -n "$symbols" ] || fail "no libblkid1 symbols file in the build root $root"
needed=0
for name in $names; do
  min=$(awk -v n="$name" 'index($1, n "@") == 1 { print $2 }' "$symbols")
  [ -n "$min" ] || fail "$name is not in libblkid1's symbols ($symbols)"
  dpkg --compare-versions "$min" gt "$needed" && needed=$min
done
[ "$(field Recommends)" = "libblkid1 (>= $needed)" ] ||
  fail "Recommends: '$(field Recommends)', the names looked up need libblkid1 $needed"
echo "Depends: libc6 (>= $newest); Recommends: libblkid1 (>= $needed) for $(tr '\n' ' ' <<<"$names")"

doc=$work/root/usr/share/doc/volreport
for file in usr/share/man/man1/volreport.1.gz "${doc#"$work/root/"}/copyright" "${doc#"$work/root/"}/changelog.gz" \
  "${doc#"$work/root/"}/README.md.gz"; do
  [ -f "$work/root/$file" ] || fail "$file is missing"
done
cmp -s "$doc/copyright" "$source/debian/copyright" || fail "the copyright file is not debian/copyright"
zcat "$doc/README.md.gz" | cmp -s - "$source/README.md" || fail "README.md is not the tree's"
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^volreport ($version) " || fail "the changelog is not of this version"
lint=$(zcat "$work/root/usr/share/man/man1/volreport.1.gz" | mandoc -Tlint -W warning 2>&1 || true)
[ -z "$lint" ] || fail "mandoc: $lint"
zcat "$work/root/usr/share/man/man1/volreport.1.gz" | cmp -s - "$source/man/volreport.1" || fail "the man page is not the tree's"

# A cross architecture's toolchain file: its triplet, and the qemu-user that
# runs it where this machine cannot.
toolchain=$(grep -l "VOLREPORT_DEBIAN_ARCH $arch)" "$source"/cmake/*.cmake || true)
triplet="" qemu=""
if [ -n "$toolchain" ]; then
  triplet=$(sed -n 's/^set(VOLREPORT_TRIPLET \(.*\))$/\1/p' "$toolchain")
  qemu=$(sed -n 's/^set(VOLREPORT_QEMU \(.*\))$/\1/p' "$toolchain")
fi

# The build root's compiler, whose start files decide the control-flow mark.
compiler=gcc
[ -z "$triplet" ] || compiler=$triplet-gcc
[ "$root" = / ] || compiler=$root::$compiler
bash "$source/tests/linux/hardening.sh" "$program" "$program" readelf objdump "$compiler" "$arch"

# The build root's C library; an architecture this machine cannot run goes
# under qemu-user, as the presets' tests do.
if [ -n "$qemu" ]; then
  [ -d "$root/usr/$triplet" ] || fail "no $triplet C library in $root"
  run=("$qemu" -L "$root/usr/$triplet")
  preset_run=("$qemu" -L "/usr/$triplet")
else
  libs=$(dirname "$(ls "$root/usr/lib"/*/"${loader##*/}" "$root/usr"/*-linux-gnu/lib/"${loader##*/}" 2>/dev/null |
    head -n 1)")
  [ -f "$libs/${loader##*/}" ] || fail "no ${loader##*/} in $root"
  run=("$libs/${loader##*/}" --library-path "$libs")
  preset_run=()
fi
"${run[@]}" "$program" >"$work/packaged" || fail "the packaged program exits $?"
"${preset_run[@]}" "$built" >"$work/built" || fail "$built exits $?"
cmp "$work/packaged" "$work/built" || fail "the packaged program reports otherwise than $built"
[ "$(head -n 1 "$work/packaged")" = "GetVolumeInformation() should be fine!" ] || fail "the packaged program's report"
echo "$(basename "$deb"): reports as $built"
