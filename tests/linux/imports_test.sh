#!/usr/bin/env bash
# The imports check on listings of programs built elsewhere: a toolchain that
# fortifies other calls passes it, an import beyond the list does not; held
# to the C library alone, any of its calls passes, another library's not.
#   imports_test.sh IMPORTS-SH EXPECTED-LIST LISTINGS-DIR
# unstable-amd64 is `nm -D --undefined-only` of the package's program built
# in Debian unstable (GCC 16, glibc 2.43, which fortify read as __read_chk).
set -u
check=$1 list=$2 listings=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
base=$listings/unstable-amd64

# row NAME ok|NAME-IN-FAILURE SED-SCRIPT: the unstable listing edited by
# SED-SCRIPT, and either a pass or a failure naming what it names; held to
# the list, or with against=libc to the C library alone.
against=$list
row() {
  local name=$1 expect=$2 out status
  sed "$3" "$base" >"$work/listing"
  out=$(bash "$check" --listing "$work/listing" "$against")
  status=$?
  if [ "$expect" = ok ]; then
    [ "$status" = 0 ] || { echo "FAIL $name: $out"; failed=1; return; }
  elif [ "$status" = 0 ] || ! grep -qw -- "$expect" <<<"$out"; then
    echo "FAIL $name: expected a failure naming $expect, got (status $status): $out"
    failed=1
    return
  fi
  echo "ok $name: $out"
}

row "the unstable build, __read_chk beside read" ok ''
row "a listed twin imported as its plain call" ok 's/__vswprintf_chk@/vswprintf@/'
row "a twin of a call not on the list" __fgets_chk '$a\                 U __fgets_chk@GLIBC_2.4'
row "a call not on the list" fopen64 '$a\                 U fopen64@GLIBC_2.2.5'
row "a library beyond the C library" blkid_probe_lookup_value \
  '$a\                 U blkid_probe_lookup_value@BLKID_2.15'
row "no C library start" __libc_start_main '/__libc_start_main@/d'

against=libc
row "the C library alone: the unstable build" ok ''
row "the C library alone: a call not on the list" ok '$a\                 U fopen64@GLIBC_2.2.5'
row "the C library alone: a library beyond it" blkid_probe_lookup_value@BLKID_2.15 \
  '$a\                 U blkid_probe_lookup_value@BLKID_2.15'
row "the C library alone: the C++ library, whose versions begin alike" _ZdlPv@GLIBCXX_3.4 \
  '$a\                 U _ZdlPv@GLIBCXX_3.4'
row "the C library alone: an import of no version" blkid_new_probe '$a\                 U blkid_new_probe'
exit $failed
