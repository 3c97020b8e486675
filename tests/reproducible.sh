#!/usr/bin/env bash
# Two builds of one source tree in different directories give the same bytes,
# and the same bytes as the build under test.
set -eu
cmake=$1
source=$2
toolchain=$3
built=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for dir in "$work/one" "$work/a/longer/path/two"; do
  "$cmake" -S "$source" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
  "$cmake" --build "$dir" --target volreport >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
done
cmp "$work/one/volreport.exe" "$work/a/longer/path/two/volreport.exe"
cmp "$work/one/volreport.exe" "$built"
sha256sum "$built"
