#!/usr/bin/env bash
# The dynamic program binds every import at start (-z now), so the list of
# what it imports is part of its cost: it must be this list, no more.
#   imports.sh NM PROGRAM EXPECTED-LIST
set -u
nm=$1 program=$2 expected=$3
# Weak references are the start files' own, and bind nothing when unresolved.
got=$("$nm" -D --undefined-only "$program" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' | sort -u)
want=$(grep -v '^#' "$expected" | sort -u)
extra=$(comm -23 <(echo "$got") <(echo "$want"))
if [ -n "$extra" ]; then
  echo "FAIL: $(basename "$program") imports more than the list:" $extra
  exit 1
fi
echo "ok: $(echo "$got" | wc -l) imports, all on the list"
