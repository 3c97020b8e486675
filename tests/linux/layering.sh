#!/usr/bin/env bash
# The rooms of the sources and the way their includes run: src above
# port/posix above port/linux, nothing in port/linux knowing a Windows name,
# and no two files including each other, however far round.
#   layering.sh SOURCE-DIR
set -u
cd "$1" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

windows=$(grep -lwE 'DWORD|BOOL|SetLastError|GetLastError|GetVolumeInformationW|wmain|platform\.h' port/linux/*)
[ -z "$windows" ] || fail "Windows names below the shim:" $windows
for file in port/linux/*; do
  for header in $(sed -n 's/^#include "\(.*\)"/\1/p' "$file"); do
    [ -e "port/linux/$header" ] || fail "$file includes $header, from above port/linux"
  done
done
for file in port/posix/*; do
  for header in $(sed -n 's/^#include "\(.*\)"/\1/p' "$file"); do
    [ -e "port/posix/$header" ] || [ -e "port/linux/$header" ] || fail "$file includes $header, from above port/posix"
  done
done

# Each file stands for its header's name, so an include of a header is an edge
# to its source as well; tsort finds any circle.
edges=$(for file in port/*/*.h port/*/*.cpp src/*.cpp; do
  from=$(basename "${file%.*}")
  for header in $(sed -n 's/^#include "\(.*\)"/\1/p' "$file"); do
    to=${header%.h}
    [ "$to" = "$from" ] || echo "$from $to"
  done
done)
loops=$(tsort <<<"$edges" 2>&1 >/dev/null)
[ -z "$loops" ] || fail "includes that run in a circle: $loops"
[ "$failed" = 0 ] && echo "ok: includes run one way"
exit $failed
