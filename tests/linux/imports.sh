#!/usr/bin/env bash
# The dynamic program binds every import at start (-z now), so the list of
# what it imports is part of its cost: it must be this list, no more.
#   imports.sh NM PROGRAM EXPECTED-LIST
set -u
nm=$1 program=$2 expected=$3
# Weak references are the start files' own, and bind nothing when unresolved.
listing=$("$nm" -D --undefined-only "$program") || { echo "FAIL: $nm cannot list $program"; exit 1; }
got=$(awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' <<<"$listing" | sort -u)
# A listing without the C library's start is no dynamic program's.
grep -qx __libc_start_main <<<"$got" || { echo "FAIL: $program imports no __libc_start_main"; exit 1; }
want=$(grep -v '^#' "$expected" | sort -u)
extra=$(comm -23 <(echo "$got") <(echo "$want"))
if [ -n "$extra" ]; then
  echo "FAIL: $(basename "$program") imports more than the list:" $extra
  exit 1
fi
echo "ok: $(echo "$got" | wc -l) imports, all on the list"
