#!/usr/bin/env bash
# A cross build configured by hand from a tree whose sysroot setup has not
# unpacked stops, and says what is missing and how to get it; where setup
# marked that the release has no libblkid for the architecture, it goes
# without, and says so.
#   cross_sysroot.sh CMAKE SOURCE TOOLCHAIN ARCH
set -u
cmake=$1
source=$2
toolchain=$3
arch=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; sed 's/^/    /' "$work/log"; failed=1; }
# The source alone, without its build tree (where the sysroots are).
mkdir "$work/tree"
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/tree" -xf -
configure() {
  rm -rf "$work/build"
  "$cmake" -S "$work/tree" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$work/log" 2>&1
}

if configure; then
  fail "configured without build/sysroot/$arch"
else
  said=$(tr -s ' \n' ' ' <"$work/log")
  for words in "No libblkid.a in build/sysroot/$arch" "sysroot is missing" "Run \`bash scripts/setup\`" \
    "build/sysroot/$arch/none"; do
    [[ $said == *"$words"* ]] || fail "without its sysroot, the configure did not say: $words"
  done
  [ $failed = 1 ] || echo "ok: without build/sysroot/$arch the configure stops and says how to get it"
fi

mkdir -p "$work/tree/build/sysroot/$arch" && echo bookworm >"$work/tree/build/sysroot/$arch/none"
if ! configure; then
  fail "did not configure with build/sysroot/$arch/none"
elif [ "$(cat "$work/build/static-superblock-rung")" != blkid_none ]; then
  fail "with build/sysroot/$arch/none, the static programs' rung is $(cat "$work/build/static-superblock-rung")"
elif ! grep -q "Debian bookworm has no libblkid for $arch" "$work/log"; then
  fail "with build/sysroot/$arch/none, the configure did not say why the rung goes"
else
  echo "ok: marked none, the configure goes on without the superblock rung and says so"
fi
exit $failed
