#!/usr/bin/env bash
# One source tree built and packaged twice, in different directories and at
# different times, gives the same programs and the same package bytes, and the
# programs are the ones under test.
#   reproducible.sh CMAKE CPACK SOURCE TOOLCHAIN|- BUILT...
set -eu
cmake=$1
cpack=$2
source=$3
toolchain=$4
shift 4
built=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
toolchain_option=()
[ "$toolchain" != - ] && toolchain_option=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
one=$work/one
two=$work/a/longer/path/two
for dir in "$one" "$two"; do
  # Whole seconds apart, so any time stamp taken from the clock shows.
  [ "$dir" = "$two" ] && sleep 1
  "$cmake" -S "$source" -B "$dir" "${toolchain_option[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
  "$cmake" --build "$dir" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
  (cd "$dir" && "$cpack" -B "$dir/package") >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
done
for program in "${built[@]}"; do
  cmp "$one/${program##*/}" "$two/${program##*/}"
  cmp "$one/${program##*/}" "$program"
  sha256sum "$program"
done
packages=$(cd "$one/package" && ls -- *.deb *.zip *.tar.gz 2>/dev/null || true)
[ -n "$packages" ] || { echo "FAIL: no package made"; exit 1; }
for package in $packages; do
  cmp "$one/package/$package" "$two/package/$package"
  sha256sum "$one/package/$package" | sed "s|$one/package/||"
done
