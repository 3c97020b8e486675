#!/usr/bin/env bash
# Boots Debian 12's own kernel of each architecture under qemu-system (TCG),
# with an init of ours (tests/boot/init.sh) on busybox-static of that
# architecture, labelled ext4, xfs, btrfs and FAT32 volumes on virtio disks,
# and the programs of the presets built for it; every report is checked there
# against the kernel's own view. The boards boot side by side. Then the same
# FAT32 image behind C: on Wine must give the Windows build the serial that
# the booted kernels gave the Linux builds.
#   run.sh [ARCH...|wine]   (default: every board and Wine; needs the presets built)
set -u
cd "$(dirname "$0")/../.."
source_dir=$PWD
cache=$source_dir/build/boot-cache
work=$source_dir/build/boot
here=$source_dir/tests/boot

# arch     kernel meta package      qemu                 machine and cpu            console  disk device     modules beyond the common ones   presets run on it
boards=$(cat <<'BOARDS'
amd64      linux-image-amd64        qemu-system-x86_64   -M,pc                      ttyS0    virtio-blk-pci  virtio_pci                       native,i386
arm64      linux-image-arm64        qemu-system-aarch64  -M,virt,-cpu,cortex-a57    ttyAMA0  virtio-blk-pci  virtio_pci                       arm64
armhf      linux-image-armmp-lpae   qemu-system-arm      -M,virt,-cpu,cortex-a15    ttyAMA0  virtio-blk-pci  virtio_pci                       armhf,armel
s390x      linux-image-s390x        qemu-system-s390x    -M,s390-ccw-virtio         ttysclp0 virtio-blk-ccw  -                                s390x
ppc64el    linux-image-powerpc64le  qemu-system-ppc64    -M,pseries                 hvc0     virtio-blk-pci  virtio_pci,crc32c_vpmsum         ppc64el
mips64el   linux-image-5kc-malta    qemu-system-mips64el -M,malta,-cpu,5KEc,-vga,none ttyS0    virtio-blk-pci  virtio,virtio_ring,virtio_pci    mips64el
mipsel     linux-image-4kc-malta    qemu-system-mipsel   -M,malta,-vga,none         ttyS0    virtio-blk-pci  virtio,virtio_ring,virtio_pci    mipsel
BOARDS
)
# (Malta: with its display adapter in, a fourth virtio disk fails to probe.)
common_modules="virtio_blk crc32c_generic libcrc32c ext4 xfs btrfs vfat nls_cp437 nls_ascii"
fat_id=1234ABCD
volumes="ext4:vr-ext4 xfs:vr-xfs btrfs:vr-btrfs vfat:VRFAT"

wanted=("$@")
mkdir -p "$work"

# The volumes, made once and copied for each board.
make_images() {
  local dir=$work/images
  rm -rf "$dir" && mkdir -p "$dir"
  truncate -s 64M "$dir/ext4.img" && mkfs.ext4 -q -F -L vr-ext4 "$dir/ext4.img" &&
    truncate -s 320M "$dir/xfs.img" && mkfs.xfs -q -f -L vr-xfs "$dir/xfs.img" &&
    truncate -s 128M "$dir/btrfs.img" && mkfs.btrfs -q -f -L vr-btrfs "$dir/btrfs.img" >/dev/null &&
    truncate -s 64M "$dir/vfat.img" && mkfs.vfat -F 32 -n VRFAT -i "$fat_id" "$dir/vfat.img" >/dev/null
}

# Copies a module and what it needs, as modules.dep lists them, into the
# initramfs.
copy_module() { # copy_module KERNEL-TREE VERSION DEST NAME
  local tree=$1 version=$2 dest=$3 name=$4 line file
  local pattern
  pattern=$(sed 's/[-_]/[-_]/g' <<<"$name")
  line=$(grep -E "(^|/)$pattern\.ko:" "$tree/lib/modules/$version/modules.dep" | head -n 1)
  [ -n "$line" ] || return 0 # built in, or not in this kernel: the init says so
  for file in ${line%%:*} ${line#*:}; do
    mkdir -p "$dest/lib/modules/$version/$(dirname "$file")"
    cp "$tree/lib/modules/$version/$file" "$dest/lib/modules/$version/$file"
  done
}

# A preset's programs, and the C library and loader the dynamic one needs,
# into a tree.
copy_programs() { # copy_programs PRESET TREE
  local preset=$1 tree=$2 build=$source_dir/build/$1
  local toolchain triplet="" multiarch libdir interp lib arch
  [ -x "$build/volreport" ] && [ -x "$build/volreport-static" ] ||
    { echo "$preset is not built"; return 1; }
  mkdir -p "$tree/bin"
  cp "$build/volreport" "$tree/bin/$preset-volreport"
  cp "$build/volreport-static" "$tree/bin/$preset-volreport-static"
  arch=$(bash "$source_dir/tests/linux/debian_arch.sh" readelf "$build/volreport") || return 1
  multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  # A cross build's libraries are in its toolchain's sysroot.
  toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")
  [ -n "$toolchain" ] && triplet=$(sed -n 's/^set(VOLREPORT_TRIPLET \(.*\))$/\1/p' "$toolchain")
  if [ -n "$triplet" ] && [ -d "/usr/$triplet/lib" ]; then
    libdir=/usr/$triplet/lib
  else
    libdir=/lib/$multiarch
  fi
  interp=$(readelf -l "$build/volreport" | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
  mkdir -p "$tree$(dirname "$interp")" "$tree/lib/$multiarch"
  # The loader where the system keeps it, or (cross) where the sysroot does.
  if [ -z "$triplet" ]; then
    cp -L "$interp" "$tree$interp"
  else
    cp -L "/usr/$triplet$interp" "$tree$interp" 2>/dev/null || cp -L "$libdir/$(basename "$interp")" "$tree$interp"
  fi
  for lib in $(readelf -d "$build/volreport" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # A loader that is needed too is the one already in place.
    [ "$lib" = "$(basename "$interp")" ] || cp -L "$libdir/$lib" "$tree/lib/$multiarch/$lib"
  done
}

# boot ARCH META QEMU MACHINE CONSOLE DISK MODULES PRESETS: one board, start
# to finish; its console log in $work/ARCH/console.log, its verdict in
# $work/ARCH/verdict.
boot() {
  local arch=$1 meta=$2 qemu=$3 machine=$4 console=$5 disk=$6 modules=$7 presets=$8
  local dir=$work/$arch
  rm -rf "$dir" && mkdir -p "$dir"
  echo "FAIL while setting up" >"$dir/verdict"
  {
    local started=$SECONDS
    bash "$here/fetch.sh" "$cache" "$arch" "$meta" || exit 1
    local version kernel_tree initramfs=$dir/initramfs
    version=$(cat "$cache/$arch/version")
    kernel_tree=$cache/$arch/kernel
    [ -f "$kernel_tree/lib/modules/$version/modules.dep" ] || depmod -b "$kernel_tree" "$version" || exit 1
    mkdir -p "$initramfs/bin" "$initramfs/tree"
    cp "$cache/$arch/busybox" "$initramfs/bin/busybox"
    cp "$here/init.sh" "$initramfs/init"
    chmod 755 "$initramfs/init"
    local all_modules=$common_modules programs=""
    [ "$modules" != - ] && all_modules="${modules//,/ } $all_modules"
    for module in $all_modules; do copy_module "$kernel_tree" "$version" "$initramfs" "$module"; done
    cp "$kernel_tree/lib/modules/$version"/modules.{builtin,builtin.modinfo,order} \
      "$initramfs/lib/modules/$version/" 2>/dev/null
    depmod -b "$initramfs" "$version" || exit 1
    for preset in ${presets//,/ }; do
      copy_programs "$preset" "$initramfs/tree" || exit 1
      programs="$programs $preset-volreport $preset-volreport-static"
    done
    # The board's own chroot, static, from its first preset.
    cp "$source_dir/build/${presets%%,*}/tests/linux/chroot-as" "$initramfs/bin/chroot-as" || exit 1
    cp -r "$initramfs/tree/." "$initramfs/"
    printf 'modules="%s"\nvolumes="%s"\nfat_id=%s\nprograms="%s"\n' "$all_modules" "$volumes" \
      "$fat_id" "${programs# }" >"$initramfs/boot.conf"
    (cd "$initramfs" && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) >"$dir/initramfs.gz" || exit 1
    local drives=() n=0 image
    for image in ext4 xfs btrfs vfat; do
      cp --sparse=always "$work/images/$image.img" "$dir/$image.img"
      drives+=(-drive "if=none,id=d$n,file=$dir/$image.img,format=raw" -device "$disk,drive=d$n")
      n=$((n + 1))
    done
    local kernel memory=512
    kernel=$(ls "$kernel_tree"/boot/vmlinu[xz]-* | head -n 1)
    case $arch in mips*) memory=256 ;; esac
    local booted=$SECONDS
    timeout 900 "$qemu" ${machine//,/ } -accel tcg -m "$memory" -nographic -no-reboot \
      -kernel "$kernel" -initrd "$dir/initramfs.gz" \
      -append "console=$console panic=-1 quiet loglevel=1 rdinit=/init" "${drives[@]}" \
      </dev/null >"$dir/console.log" 2>&1
    local status=$?
    tr -d '\r' <"$dir/console.log" | sed -n 's/^@@ //p' >"$dir/results"
    local summary
    summary=$(sed -n 's/^summary //p' "$dir/results")
    exec >"$dir/verdict"
    if [ "$status" != 0 ]; then
      echo "FAIL qemu ended with status $status after $((SECONDS - booted)) s"
    elif [ -z "$summary" ] || [ "${summary% failures}" = "$summary" ]; then
      echo "FAIL no summary from the init"
    elif [ "${summary##* cases }" != "0 failures" ]; then
      echo "FAIL $summary"
    else
      echo "ok $summary, $version, set up in $((booted - started)) s, booted and ran in $((SECONDS - booted)) s"
    fi
  } >"$dir/setup.log" 2>"$dir/errors"
}

for tool in qemu-system-x86_64 mkfs.xfs mkfs.btrfs mkfs.vfat cpio depmod dpkg-architecture; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
make_images || { echo "FAIL: the volumes could not be made"; exit 1; }

started=$SECONDS
names=()
while read -r arch meta qemu machine console disk modules presets; do
  [ ${#wanted[@]} -gt 0 ] && [[ " ${wanted[*]} " != *" $arch "* ]] && continue
  names+=("$arch")
  boot "$arch" "$meta" "$qemu" "$machine" "$console" "$disk" "$modules" "$presets" &
done <<<"$boards"
wait

failed=0
for arch in "${names[@]}"; do
  verdict=$(head -n 1 "$work/$arch/verdict")
  echo "$arch: $verdict"
  case $verdict in
    ok*) ;;
    *)
      failed=1
      sed 's/^/    /' "$work/$arch/errors" 2>/dev/null
      grep -A12 '^FAIL\|^note' "$work/$arch/results" 2>/dev/null | head -40 | sed 's/^/    /'
      [ -s "$work/$arch/results" ] || tail -n 20 "$work/$arch/console.log" | sed 's/^/    /' ;;
  esac
  grep '^note' "$work/$arch/results" 2>/dev/null | sed 's/^/    /'
done
echo "boards: ${names[*]}, $((SECONDS - started)) s in all"

# The FAT32 image the boards' copies came from, as a block device behind C:
# on Wine (which reads a FAT volume's boot sector only from a device): the
# Windows build must report the serial the Linux builds reported booted.
wine_serial() {
  local exe=$source_dir/build/win32/volreport.exe loop report
  [ -f "$exe" ] || { echo "FAIL wine: build/win32 is not built"; return 1; }
  if [ "$(id -u)" != 0 ]; then
    echo "skip wine: a loop device needs root"
    return 0
  fi
  export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  bash "$source_dir/tests/wine_prefix.sh" wine >/dev/null 2>&1 || { echo "FAIL wine: no prefix"; return 1; }
  loop=$(losetup -r -f --show "$work/images/vfat.img") || { echo "FAIL wine: no loop device"; return 1; }
  ln -sfn "$loop" "$WINEPREFIX/dosdevices/c::"
  wineserver --kill 2>/dev/null
  report=$(wine "$exe" | tr -d '\r')
  wineserver --kill 2>/dev/null
  rm -f "$WINEPREFIX/dosdevices/c::"
  losetup -d "$loop"
  sed 's/^/    /' <<<"$report"
  if [ "$(sed -n 3p <<<"$report")" = "Serial Number: $((16#$fat_id))" ] &&
    [ "$(sed -n 4p <<<"$report")" = "File System Name: FAT32" ]; then
    echo "ok wine: the FAT32 image's serial is $((16#$fat_id)) on Windows as on the booted kernels"
  else
    echo "FAIL wine: the Windows build reports otherwise for the FAT32 image (serial $((16#$fat_id)) expected)"
    return 1
  fi
}
if [ ${#wanted[@]} -eq 0 ] || [[ " ${wanted[*]} " == *" wine "* ]]; then
  wine_serial || failed=1
fi
exit $failed
