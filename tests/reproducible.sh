#!/usr/bin/env bash
# One source tree built and packaged twice, in different directories and at
# different times, gives the same program and the same package bytes, and the
# program is the one under test.
#   reproducible.sh CMAKE CPACK SOURCE TOOLCHAIN|- BUILT
set -eu
cmake=$1
cpack=$2
source=$3
toolchain=$4
built=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
toolchain_option=()
[ "$toolchain" != - ] && toolchain_option=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
program=$(basename "$built")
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
cmp "$one/$program" "$two/$program"
cmp "$one/$program" "$built"
packages=$(cd "$one/package" && ls -- *.deb *.zip 2>/dev/null || true)
[ -n "$packages" ] || { echo "FAIL: no package made"; exit 1; }
for package in $packages; do
  cmp "$one/package/$package" "$two/package/$package"
  sha256sum "$one/package/$package" | sed "s|$one/package/||"
done
sha256sum "$built"
