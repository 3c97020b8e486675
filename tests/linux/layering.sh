#!/usr/bin/env bash
# The rooms of the sources and the way their includes run: src above
# port/posix above port/linux, nothing in port/linux knowing a Windows name,
# and no two files including each other, however far round.
#   layering.sh SOURCE-DIR
set -u
cd "$1" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The headers a file includes by quotes, however the directive is spaced.
includes() { sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"; }

windows=$(grep -lwE 'DWORD|BOOL|SetLastError|GetLastError|GetVolumeInformationW|wmain|platform\.h|volume_info\.h' port/linux/*)
[ -z "$windows" ] || fail "Windows names below the shim:" $windows
for file in port/linux/* port/posix/*; do
  for header in $(includes "$file"); do
    # A header is named by itself, found in its room's include path, never
    # reached by a path of its own.
    case $header in */*) fail "$file includes $header by a path" ;; esac
    case $file in
      port/linux/*) [ -e "port/linux/$header" ] || fail "$file includes $header, from above port/linux" ;;
      port/posix/*) [ -e "port/posix/$header" ] || [ -e "port/linux/$header" ] ||
        fail "$file includes $header, from above port/posix" ;;
    esac
  done
done

# Each file stands for its header's name, so an include of a header is an edge
# to its source as well; tsort finds any circle.
edges=$(for file in port/*/*.h port/*/*.cpp src/*.cpp; do
  from=$(basename "${file%.*}")
  for header in $(includes "$file"); do
    to=$(basename "${header%.h}")
    [ "$to" = "$from" ] || echo "$from $to"
  done
done)
loops=$(tsort <<<"$edges" 2>&1 >/dev/null)
[ -z "$loops" ] || fail "includes that run in a circle: $loops"
[ "$failed" = 0 ] && echo "ok: includes run one way"
exit $failed
