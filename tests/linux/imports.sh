#!/usr/bin/env bash
# The dynamic program binds every import at start (-z now), so the list of
# what it imports is part of its cost: it must be this list, no more.
# A fortified twin (__read_chk) is the call it checks (read), on either
# side: which calls the compiler and the C library fortify is theirs to
# choose, and a twin costs the start what its call would.
# Where the toolchain is not the project's (a distribution's build), the
# names are its choice: there every import need only be the C library's or
# its loader's, whose symbols carry GLIBC_ versions.
#   imports.sh NM PROGRAM EXPECTED-LIST|libc
#   imports.sh --listing FILE EXPECTED-LIST|libc   FILE is what `nm -D --undefined-only` printed
set -u
if [ "$1" = --listing ]; then
  program=$2 expected=$3
  listing=$(cat "$program") || { echo "FAIL: no listing $program"; exit 1; }
else
  nm=$1 program=$2 expected=$3
  listing=$("$nm" -D --undefined-only "$program") || { echo "FAIL: $nm cannot list $program"; exit 1; }
fi
# Weak references are the start files' own, and bind nothing when unresolved.
got=$(awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' <<<"$listing" | sort -u)
# A listing without the C library's start is no dynamic program's.
grep -qx __libc_start_main <<<"$got" || { echo "FAIL: $program imports no __libc_start_main"; exit 1; }
if [ "$expected" = libc ]; then
  others=$(awk '$1 == "U" && $2 !~ /@GLIBC_[0-9]/ { print $2 }' <<<"$listing")
  if [ -n "$others" ]; then
    echo "FAIL: $(basename "$program") imports beyond the C library:" $others
    exit 1
  fi
  echo "ok: $(echo "$got" | wc -l) imports, all the C library's"
  exit 0
fi
# A name as the call it is: __read_chk as read.
call() { sed -E 's/^__(.+)_chk$/\1/'; }
want=$(grep -v '^#' "$expected" | call | sort -u)
extra=$(paste <(call <<<"$got") <(echo "$got") |
  awk -F '\t' 'NR == FNR { want[$1]; next } !($1 in want) { print $2 }' <(echo "$want") -)
if [ -n "$extra" ]; then
  echo "FAIL: $(basename "$program") imports more than the list:" $extra
  exit 1
fi
echo "ok: $(echo "$got" | wc -l) imports, all on the list"
