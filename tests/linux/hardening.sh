#!/usr/bin/env bash
# The hardening of a program as a package holds it, dynamic or static: what
# hardening-check says, and for a static program what it cannot see, read off
# the program as built and the library of the volume query linked into it.
#   hardening.sh PACKAGED BUILT READELF OBJDUMP COMPILER DEBIAN-ARCH [QUERY-LIBRARY]
# COMPILER is ROOT::CC where the program was built in the root ROOT (a
# package's build chroot): its start files are that root's, not this host's.
set -eu
packaged=$1
built=$2
readelf=$3
objdump=$4
compiler=$5
arch=$6
library=${7:-}
fail() { echo "FAIL: hardening of $packaged: $*"; exit 1; }

command -v hardening-check >/dev/null || fail "hardening-check is missing (scripts/setup installs it)"
report=$(hardening-check "$packaged" 2>/dev/null || true)
verdict() { sed -n "s/^ *$1: //p" <<<"$report"; }
echo "hardening-check: $(tr -s ' \n' ' ' <<<"$report")"
yes() { case $(verdict "$1") in yes*) ;; *) fail "hardening-check: $1: $(verdict "$1")" ;; esac; }

headers=$("$readelf" -lhdW "$packaged")
yes "Read-only relocations"
# Stack clash probes only show where a frame needs them.
case $(verdict "Stack clash protection") in yes* | unknown*) ;; *) fail "stack clash: $(verdict "Stack clash protection")" ;; esac

if grep -q 'Requesting program interpreter' <<<"$headers"; then
  for check in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
    "Immediate binding"; do
    yes "$check"
  done
  starts="crti.o Scrt1.o"
else
  # hardening-check judges by what a program imports and by its loader, and a
  # static program has neither: it reads static-PIE as a shared library and
  # finds no guarded or fortified import. So those are read off the build's
  # own symbols and code.
  case $(sed -n 's/^ *Type: *//p' <<<"$headers") in
    DYN*)
      grep -q 'Flags: NOW PIE' <<<"$headers" || fail "static-PIE without the PIE and NOW flags"
      yes "Immediate binding" ;;
    EXEC*)
      # Plain static: no dynamic section, so nothing is bound late.
      ! grep -q '(FLAGS' <<<"$headers" || fail "a plain static program with dynamic flags" ;;
    *) fail "not a program: $(sed -n 's/^ *Type: *//p' <<<"$headers")" ;;
  esac
  # Where calls go through a table (mips), the code does not name them; its
  # relocations do.
  [ -n "$library" ] || fail "no library of the query given"
  "$readelf" -rW "$library" | grep -q '__stack_chk_fail' || fail "the volume query has no stack guard"
  for symbol in __vswprintf_chk __memmove_chk; do
    "$readelf" -sW "$built" | grep -q " $symbol\$" || fail "$symbol is not linked in: not fortified"
  done
  echo "read off the build: stack guard in the query, __vswprintf_chk and __memmove_chk linked in"
  starts="crti.o crt1.o rcrt1.o"
fi

# Control-flow marks are x86's alone, and the linker keeps them only where
# every object, the C library's start files among them, carries them too.
cfi=$(verdict "Control flow integrity")
case $arch in
  amd64 | i386)
    "$objdump" -d "$packaged" | grep -q 'endbr' || fail "the code has no branch targets marked"
    if [ "${cfi%%,*}" != yes ]; then
      found=0
      for start in $starts; do
        if [[ $compiler == *::* ]]; then
          file=${compiler%%::*}$(chroot "${compiler%%::*}" "${compiler#*::}" -print-file-name=$start)
        else
          file=$("$compiler" -print-file-name=$start)
        fi
        [ -f "$file" ] || continue
        found=$((found + 1))
        ! "$readelf" -n "$file" | grep -q 'IBT, SHSTK' ||
          fail "control flow integrity: $cfi, though the C library's $start is marked"
      done
      # No start file found is no answer: the compiler asked is not the one that built.
      [ "$found" -gt 0 ] || fail "control flow integrity: $cfi, and no start file ($starts) of $compiler found"
      echo "note: the code is built for control-flow protection; the program is not marked, since this C library's start files are not"
    fi ;;
esac
