#!/usr/bin/env bash
# The Linux layer's Windows error codes against mingw-w64's <winerror.h>
# (i686-w64-mingw32, the compiler of the Windows build): each a
# static_assert of windows_errors_check.cpp. Also that the check can fail:
# one code made wrong must be refused.
#   windows_errors.sh SOURCE-DIR
set -u
source_dir=$1
compiler=i686-w64-mingw32-g++
command -v "$compiler" >/dev/null || { echo "skip: no $compiler (scripts/setup installs it)"; exit 77; }
check() { "$compiler" -std=c++17 -fsyntax-only -I "$1" "$source_dir/tests/windows_errors_check.cpp"; }
check "$source_dir/port/posix" || { echo "FAIL: a code differs from <winerror.h>"; exit 1; }
wrong=$(mktemp -d) && trap 'rm -rf "$wrong"' EXIT
sed 's/hostDown = 1256/hostDown = 1255/' "$source_dir/port/posix/windows_errors.h" >"$wrong/windows_errors.h"
if check "$wrong" 2>/dev/null; then
  echo "FAIL: a code made wrong (ERROR_HOST_DOWN 1255) passed the check"
  exit 1
fi
echo "ok: $(grep -c '^SAME(' "$source_dir/tests/windows_errors_check.cpp") codes as <winerror.h> has them"
