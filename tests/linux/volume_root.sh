# Sourced by the tests that run the programs in a root of a volume's own.
# populate_root ROOT LIBBLKID PROGRAM...: the programs into ROOT/bin, with what
# they link; libblkid.so.1 beside their C library, since the dynamic programs
# open it only when they need it and ldd does not name it; and the C
# library's UTF-8 locale, which the probe prints names in. Fails, saying why,
# where there is no libblkid or C library.
populate_root() {
  local root=$1 blkid=$2 lib libc
  shift 2
  mkdir -p "$root/bin"
  cp "$@" "$root/bin/"
  for lib in $(for p in "$@"; do ldd "$p"; done 2>/dev/null |
    grep -o '/[^ ]* (0x' | cut -d' ' -f1 | sort -u); do
    cp -L --parents "$lib" "$root"
  done
  libc=$(for p in "$@"; do ldd "$p"; done 2>/dev/null | sed -n 's/.*libc\.so\.6 => \([^ ]*\) .*/\1/p' | head -n 1)
  if [ ! -f "$blkid" ] || [ -z "$libc" ]; then
    echo "FAIL: no libblkid.so.1 ('$blkid') or C library for the dynamic programs"
    return 1
  fi
  cp -L "$blkid" "$root$(dirname "$libc")/libblkid.so.1"
  cp -r --parents /usr/lib/locale/C.utf8 "$root"
  chmod -R a+rX "$root"
}
