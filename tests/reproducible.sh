#!/usr/bin/env bash
# One source tree built and packaged twice, in different directories and at
# different times, gives the same programs and the same package bytes. The
# first build is the one under test; the second is made here, in a longer
# path, at least a second later.
#   reproducible.sh CMAKE CPACK SOURCE TOOLCHAIN|- BUILD BUILT...
set -eu
cmake=$1
cpack=$2
source=$3
toolchain=$4
build=$5
shift 5
built=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
toolchain_option=()
[ "$toolchain" != - ] && toolchain_option=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
one=$work/one
two=$work/a/longer/path/two
# Whole seconds apart, so any time stamp taken from the clock shows.
sleep 1
"$cpack" --config "$build/CPackConfig.cmake" -B "$one/package" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
"$cmake" -S "$source" -B "$two" "${toolchain_option[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
"$cmake" --build "$two" -j "$(nproc)" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
(cd "$two" && "$cpack" -B "$two/package") >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
for program in "${built[@]}"; do
  cmp "$program" "$two/${program##*/}"
  sha256sum "$program"
done
packages=$(cd "$one/package" && ls -- *.deb *.zip *.tar.gz 2>/dev/null || true)
[ -n "$packages" ] || { echo "FAIL: no package made"; exit 1; }
for package in $packages; do
  cmp "$one/package/$package" "$two/package/$package"
  sha256sum "$one/package/$package" | sed "s|$one/package/||"
done
