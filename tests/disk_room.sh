#!/usr/bin/env bash
# scripts/disk-room against file systems of known room (tmpfs, whose size is
# what it was mounted with): too little for build/ or for the cache, or for
# both on one, fails at once and says the figure; room enough passes. As
# root, in a mount namespace of its own.
set -u
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" = 0 ] || { echo "skip: mounting the tmpfs needs root"; exit 77; }
if [ "${1:-}" != --inside ]; then
  exec unshare --mount --propagation private bash "$0" --inside
fi
work=$(mktemp -d)
trap 'umount -q "$work"/* 2>/dev/null; rm -rf "$work"' EXIT
failed=0
# case NAME BUILD-SIZE CACHE-SIZE|same STATUS [TEXT]
case_() {
  local name=$1 build_size=$2 cache_size=$3 status=$4 text=${5:-} out rc
  mkdir -p "$work/$name-build" "$work/$name-cache"
  mount -t tmpfs -o "size=$build_size" vr-disk "$work/$name-build"
  if [ "$cache_size" = same ]; then
    mkdir -p "$work/$name-build/cache"
    cache=$work/$name-build/cache
  else
    mount -t tmpfs -o "size=$cache_size" vr-disk "$work/$name-cache"
    cache=$work/$name-cache
  fi
  out=$(VOLREPORT_CACHE=$cache bash "$here/../scripts/disk-room" "$work/$name-build/build" 2>&1)
  rc=$?
  if [ "$rc" != "$status" ] || [[ $out != *"$text"* ]]; then
    echo "FAIL $name: status $rc (expected $status), said: $out"
    failed=1
  else
    echo "ok $name: status $rc${out:+: $out}"
  fi
}
case_ room 12g 9g 0
case_ cache-short 12g 100m 1 "where this run needs 8500 MB"
case_ build-short 100m 9g 1 "where this run needs 10000 MB"
case_ one-file-system 12g same 1 "where this run needs 18500 MB"
case_ one-file-system-room 20g same 0
[ "$failed" = 0 ]
