#!/usr/bin/env bash
# Downloads a Debian kernel and busybox-static of one architecture, once, and
# unpacks them (never installs them) into a cache:
#   fetch.sh CACHE ARCH KERNEL-META-PACKAGE
# leaves CACHE/ARCH/kernel (the kernel package's files), CACHE/ARCH/busybox
# and CACHE/ARCH/version (the kernel's release). The architecture must be
# known to dpkg (scripts/setup adds it).
set -eu
cache=$1
arch=$2
meta=$3
dir=$cache/$arch
[ -f "$dir/version" ] && [ -x "$dir/busybox" ] && exit 0
mkdir -p "$dir/debs"
# The meta package names the kernel of the day.
kernel=$(apt-cache depends "$meta:$arch" | sed -n 's/^ *Depends: \(linux-image-[0-9][^ :]*\).*/\1/p' | head -n 1)
[ -n "$kernel" ] || { echo "fetch: no kernel found for $meta:$arch (is $arch added to dpkg?)" >&2; exit 1; }
(cd "$dir/debs" && apt-get download -q "$kernel:$arch" "busybox-static:$arch" >/dev/null 2>&1) ||
  { echo "fetch: cannot download $kernel:$arch and busybox-static:$arch" >&2; exit 1; }
rm -rf "$dir/kernel" "$dir/bb"
dpkg-deb -x "$dir"/debs/linux-image-*.deb "$dir/kernel"
dpkg-deb -x "$dir"/debs/busybox-static_*.deb "$dir/bb"
cp "$dir/bb/bin/busybox" "$dir/busybox"
rm -rf "$dir/bb" "$dir/debs"
ls "$dir/kernel/lib/modules" >"$dir/version.new"
mv "$dir/version.new" "$dir/version"
