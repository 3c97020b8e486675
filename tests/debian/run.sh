#!/usr/bin/env bash
# The .debs users download, built by dpkg-buildpackage from the source
# package in fresh roots of Debian 12, 13 and unstable holding build-essential
# (and, for a cross build, the architecture's crossbuild-essential and C
# library) and nothing else: each run's `apt-get build-dep` brings the
# Build-Depends, so a missing one fails the build. amd64 natively, with its
# tests, on all three; every other architecture cross, from Debian 12 but
# riscv64, which only Debian 13 has. Each is built twice, the second time in
# a longer path at least a second later and without tests, and must be the
# same bytes. Then each .deb is held by check_deb.sh (against the presets'
# programs, so after them), every .changes of Debian 12 and 13 by Debian 13's
# lintian and unstable's by unstable's.
#   run.sh [--after FILE]   the checks wait for FILE (the presets built)
# Out: build/debian/release/ (what users download), build/debian/trixie/ and
# build/debian/sid/ (the Debian 13 and unstable amd64 builds),
# build/debian/builds/ (every build and its log); build/debian-release.done
# once release/ and trixie/ are filled, before the checks.
set -u
cd "$(dirname "$0")/../.." || exit 1
source_dir=$PWD
if [ "$(id -u)" != 0 ]; then
  echo "skip: the Debian package builds need root (chroots and overlay mounts)"
  exit 0
fi
# Every mount of this run is in a mount namespace of its own, and goes with
# it. (Where / is no mount point, as in a chroot, it cannot be made private
# there: the build tree is made a private mount of its own instead, below.)
if [ -z "${VR_DEBIAN_NAMESPACE:-}" ]; then
  VR_DEBIAN_NAMESPACE=1 exec unshare --mount --propagation unchanged bash "$0" "$@"
fi
after=""
[ "${1:-}" = --after ] && after=$2
for tool in mmdebstrap zstd dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
mirror=$(bash scripts/debian-fetch mirror) || exit 1
version=$(sed -n '1s/^volreport (\([^)]*\)).*/\1/p' debian/changelog)
cache=$(bash scripts/cache-dir debian) || exit 1
out=$source_dir/build/debian
work=$out/work
rm -f build/debian-release.done
rm -rf "$out" && mkdir -p "$work" "$out/release" "$out/trixie" "$out/sid" "$out/builds" "$cache"
# The roots and the builds' layers are this run's alone: they go on any
# exit, pass or fail, and so does the bind (where / cannot be made private),
# which may show in the namespace above ours. (The slots' own trap, where
# VR_SLOTS names none, is taken in here.)
. tests/slots.sh
cleanup() {
  local target
  for target in $(findmnt -rn -o TARGET | grep "^$work/" | sort -r); do umount -l "$target"; done
  ! mountpoint -q "$work" || umount -R "$work"
  rm -rf "$work"
  [ -n "${VR_SLOTS:-}" ] || rm -rf "$slot_dir"
}
trap cleanup EXIT
if ! mount --make-rprivate / 2>/dev/null; then
  mount --bind "$work" "$work" && mount --make-rprivate "$work" ||
    { echo "FAIL: no private mounts for the roots"; exit 1; }
fi
# The upper layers of the roots' overlays. The kernel takes no upper layer
# on an overlay (nor on some other file systems): where the tree is on one,
# as in a container whose / is an overlay, they go on a tmpfs of their own.
layers=$work/layers
mkdir -p "$layers/probe/lower" "$layers/probe/upper" "$layers/probe/work" "$layers/probe/merged"
if mount -t overlay overlay -o "lowerdir=$layers/probe/lower,upperdir=$layers/probe/upper,workdir=$layers/probe/work" \
  "$layers/probe/merged" 2>/dev/null; then
  umount "$layers/probe/merged"
else
  mount -t tmpfs -o mode=755 vr-layers "$layers" ||
    { echo "FAIL: the kernel takes no overlay upper layer on $(stat -f -c %T "$work"), and no tmpfs for one"; exit 1; }
  echo "note: the overlays' upper layers are on a tmpfs: the kernel takes none on $(stat -f -c %T "$work")"
fi
rm -rf "$layers/probe"

# root      release   what goes in beyond build-essential
roots=$(cat <<'ROOTS'
bookworm        bookworm  -
trixie          trixie    -
bookworm-cross  bookworm  i386 arm64 armhf armel s390x mips64el mipsel ppc64el
trixie-cross    trixie    riscv64
sid             sid       -
ROOTS
)

# The source as a clean checkout has it: the tracked files of the working
# tree (all but build/ where there is no git), modes as git keeps them.
tree=$work/source/volreport-$version
mkdir -p "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -C "$tree" -xf -
else
  tar --exclude=./build -cf - . | tar -C "$tree" -xf -
fi
find "$tree" -type d -exec chmod 755 {} + && find "$tree" -type f -perm /111 -exec chmod 755 {} + &&
  find "$tree" -type f ! -perm /111 -exec chmod 644 {} +

# in_root ROOT NAME|- CMD...: CMD in ROOT with /proc, /dev and a /tmp of its
# own; with a NAME, the apt lists and package cache that NAME keeps between runs;
# as the user and group AS=UID:GID where that is set.
in_root() {
  local root=$1 name=$2 home=/root
  shift 2
  [ -z "${AS:-}" ] || home=/tmp
  [ "$name" = - ] || mkdir -p "$cache/apt/$name/lists" "$cache/apt/$name/archives/partial"
  # Another run's apt may hold the same lists and archives: it waits its turn.
  local apt_lock status
  if [ "$name" != - ]; then
    exec {apt_lock}>>"$cache/apt/$name.lock" && flock "$apt_lock" || return 1
  fi
  AS=${AS:-} HOME=$home unshare --mount --propagation unchanged --fork bash -c '
    root=$1 apt=$2; shift 2
    mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" && mount -t tmpfs tmpfs "$root/tmp" || exit 1
    if [ "$apt" != - ]; then
      mount --bind "$apt/lists" "$root/var/lib/apt/lists" &&
        mount --bind "$apt/archives" "$root/var/cache/apt/archives" || exit 1
    fi
    exec chroot ${AS:+--userspec="$AS"} "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      HOME="$HOME" LC_ALL=C.UTF-8 "$@"
  ' in_root "$root" "$([ "$name" = - ] && echo - || echo "$cache/apt/$name")" "$@"
  status=$?
  [ "$name" = - ] || exec {apt_lock}>&-
  return $status
}

# make_root NAME RELEASE ARCH...: the root, fresh from its cached tarball,
# made by mmdebstrap where the cache has none for what goes in.
make_root() {
  local name=$1 release=$2 archs="" include="" key tarball dir=$work/roots/$1 started=$SECONDS
  shift 2
  for arch in "$@"; do
    [ "$arch" = - ] && continue
    archs="$archs,$arch"
    # The host architecture's build-essential for a cross build: the cross
    # compilers, and the C library that dpkg-shlibdeps reads.
    include="$include,crossbuild-essential-$arch,libc6-dev:$arch"
  done
  # The mirror's unstable is a snapshot whose Release file has expired: the
  # root's apt is told (mmdebstrap keeps the option in the root, for its
  # apt-get update too).
  local aptopt=()
  [ "$release" != sid ] || aptopt=(--aptopt='Acquire::Check-Valid-Until "false"')
  # What the root holds: its packages, as of the release's last change.
  stamp=$(bash scripts/debian-fetch stamp "$release") || return 1
  key=$(echo "buildd $release amd64$archs $include $mirror $stamp${aptopt:+ ${aptopt[*]}}" | sha256sum | cut -c1-16)
  tarball=$cache/$name-$key.tar.zst
  if [ ! -f "$tarball" ]; then
    # This root's older tarballs: a key is 16 hex digits, so bookworm's
    # never take bookworm-cross's.
    for old in "$cache/$name"-*.tar.zst; do
      [[ ${old#"$cache/$name"-} =~ ^[0-9a-f]{16}\.tar\.zst$ ]] && rm -f "$old"
    done
    echo "root $name: making it with mmdebstrap ($release, buildd${include:+, }${include#,})"
    mmdebstrap --mode=root --variant=buildd --architectures="amd64$archs" ${include:+--include="${include#,}"} "${aptopt[@]}" \
      "$release" - "deb [signed-by=$keyring] $mirror $release main" 2>"$work/$name.mmdebstrap.log" |
      zstd -q -T2 -o "$tarball.new.$$" && [ "${PIPESTATUS[0]}" = 0 ] ||
      { cat "$work/$name.mmdebstrap.log"; echo "FAIL: root $name: mmdebstrap failed"; rm -f "$tarball.new.$$"; return 1; }
    mv "$tarball.new.$$" "$tarball"
  fi
  rm -rf "$dir" && mkdir -p "$dir" && zstd -q -d -c "$tarball" | tar -C "$dir" -xf - || return 1
  # The Build-Depends, from the source itself, for each architecture built here.
  mkdir -p "$dir/vr" && cp -a "$tree" "$dir/vr/" || return 1
  in_root "$dir" "$name" apt-get update -q >"$work/$name.apt.log" 2>&1 ||
    { cat "$work/$name.apt.log"; echo "FAIL: root $name: apt-get update"; return 1; }
  local cross
  for arch in "$@"; do
    cross=()
    [ "$arch" != - ] && cross=(-a "$arch" -Pcross,nocheck)
    in_root "$dir" "$name" sh -c "cd /vr/volreport-$version && apt-get build-dep -q -y ${cross[*]} ./" \
      >>"$work/$name.apt.log" 2>&1 ||
      { cat "$work/$name.apt.log"; echo "FAIL: root $name: apt-get build-dep ${cross[*]}"; return 1; }
  done
  echo "root $name: ready in $((SECONDS - started)) s"
}

# build NAME ARCH TAG: the package built twice in an overlay of the root,
# the builds' files kept in build/debian/builds/TAG/{one,two}. A slot is one
# processor, so each build makes one job at a time (-J1).
build() {
  local name=$1 arch=$2 tag=$3 started=$SECONDS dir=$work/$3 options round path
  local keep=$out/builds/$tag
  mkdir -p "$layers/$tag/upper" "$layers/$tag/work" "$dir/merged" "$keep"
  mount -t overlay overlay -o "lowerdir=$work/roots/$name,upperdir=$layers/$tag/upper,workdir=$layers/$tag/work" \
    "$dir/merged" ||
    { echo "FAIL: $tag: no overlay of $name"; return 1; }
  for round in one two; do
    if [ "$round" = one ]; then
      path=/vr/b
    else
      # Whole seconds apart, so that a time stamp taken from the clock shows.
      sleep 1
      path=/vr/a/much/longer/path/than/the/first/one
    fi
    # Built as nobody, as a buildd builds (Rules-Requires-Root: no).
    mkdir -p "$dir/merged$path" && cp -a "$tree" "$dir/merged$path/" &&
      chown -R 65534:65534 "$dir/merged$path" || return 1
    if [ "$arch" = amd64 ]; then
      options=""
      [ "$round" = two ] && options=DEB_BUILD_OPTIONS=nocheck
      command="$options dpkg-buildpackage -us -uc -J1"
    else
      command="dpkg-buildpackage -us -uc -J1 -B -a $arch -Pcross,nocheck"
    fi
    mkdir -p "$keep/$round"
    AS=65534:65534 in_root "$dir/merged" - sh -c "cd $path/volreport-$version && $command" >"$keep/$round/log" 2>&1 ||
      { tail -n 30 "$keep/$round/log"; echo "FAIL: $tag: $command failed in $name (build/debian/builds/$tag/$round/log)"; return 1; }
    find "$dir/merged$path" -maxdepth 1 -type f -exec cp -p -t "$keep/$round" {} +
  done
  umount "$dir/merged"
  rm -rf "$dir" "$layers/$tag"
  # The same bytes, whatever the path, the time or the tests.
  local file files
  files=$(cd "$keep/one" && ls -- *.deb *.dsc *.tar.xz 2>/dev/null)
  [ -n "$files" ] || { echo "FAIL: $tag: no package made"; return 1; }
  for file in $files; do
    cmp "$keep/one/$file" "$keep/two/$file" || { echo "FAIL: $tag: $file differs between the two builds"; return 1; }
  done
  if [ "$arch" = amd64 ]; then
    # The "build" tests ran in the first, all passed, and none in the second.
    local ran
    ran=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$keep/one/log")
    grep -q 'ctest.*-L build\|ARGS+=-L build\|ARGS+="-L build"' "$keep/one/log" ||
      { echo "FAIL: $tag: the first build's ctest was not asked for the build tests"; return 1; }
    [ -n "$ran" ] && [ "$ran" -gt 0 ] || { echo "FAIL: $tag: the first build ran no tests, or not all passed"; return 1; }
    ! grep -qE '\*\*\*(Skipped|Not Run|Failed)' "$keep/one/log" ||
      { echo "FAIL: $tag: a build test did not pass: $(grep -E '\*\*\*(Skipped|Not Run|Failed)' "$keep/one/log")"; return 1; }
    ! grep -qE 'Test +#|tests passed|/ctest ' "$keep/two/log" ||
      { echo "FAIL: $tag: tests ran in the build with nocheck"; return 1; }
    echo "$tag: $ran build tests passed in the first build, none ran in the second"
  fi
  echo "$tag: built twice, the same bytes: $(echo $files) ($((SECONDS - started)) s)"
  sha256sum "$keep/one"/*.deb | sed "s|$keep/one/||"
}

failed=0
pids=()
while read -r name release archs; do
  {
    make_root "$name" "$release" $archs || exit 1
    if [ "$archs" = - ]; then
      slotted build "$name" amd64 "$release-amd64"
    else
      for arch in $archs; do slotted build "$name" "$arch" "$release-$arch"; done
    fi
    status=0
    for job in $(jobs -p); do wait "$job" || status=1; done
    exit $status
  } &
  pids+=($!)
done <<<"$roots"
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || { echo "FAIL: a root or a build failed"; exit 1; }

# What users download, each architecture from Debian 12 but riscv64.
cp -p "$out/builds/bookworm-amd64/one"/volreport* "$out/release/"
cp -p "$out/builds/trixie-amd64/one"/volreport* "$out/trixie/"
cp -p "$out/builds/sid-amd64/one"/volreport* "$out/sid/"
for dir in "$out"/builds/*; do
  case ${dir##*/} in *-amd64) continue ;; esac
  cp -p "$dir/one"/volreport*.deb "$dir/one"/*.changes "$dir/one"/*.buildinfo "$out/release/"
done
echo "release: $(cd "$out/release" && echo *)"
echo "trixie: $(cd "$out/trixie" && echo *)"
echo "sid: $(cd "$out/sid" && echo *)"
# The whole systems install these; they need not wait for the checks.
touch "$source_dir/build/debian-release.done"

# lintian_check ROOT ACCEPTED DIR...: the root's lintian on every .changes in
# the DIRs of build/debian, source and binaries: no tag at all, pedantic and
# informational ones too, but the tags named in ACCEPTED. It runs as nobody,
# as a user would.
lintian_check() {
  local name=$1 accepted=$2 dir=$work/lintian-$1 first=$3
  shift 2
  mkdir -p "$layers/lintian-$name/upper" "$layers/lintian-$name/work" "$dir/merged"
  mount -t overlay overlay -o "lowerdir=$work/roots/$name,upperdir=$layers/lintian-$name/upper,workdir=$layers/lintian-$name/work" \
    "$dir/merged" &&
    mkdir -p "$dir/merged/vr/out" && mount --bind -o ro "$out" "$dir/merged/vr/out" || return 1
  in_root "$dir/merged" "$name" apt-get install -q -y --no-install-recommends lintian >"$work/lintian-$name.log" 2>&1 ||
    { cat "$work/lintian-$name.log"; echo "FAIL: lintian does not install in the root $name"; return 1; }
  local changes tags status=0 subdir code line tag left
  echo "lintian $(in_root "$dir/merged" - dpkg-query -W -f='${Version}' lintian) ($name)"
  for subdir in "$@"; do
    for changes in "$out/$subdir"/*.changes; do
      changes=${changes#"$out/"}
      code=0
      tags=$(AS=65534:65534 in_root "$dir/merged" - lintian -I --pedantic "/vr/out/$changes" 2>&1) || code=$?
      left=""
      while IFS= read -r line; do
        [ -n "$line" ] || continue
        tag=$(sed -nE 's/^[A-Z]: [^:]+: ([^ ]+).*/\1/p' <<<"$line")
        if [ -n "$tag" ] && tr -s ' \n' '\n' <<<"$accepted" | grep -qxF -- "$tag"; then
          echo "lintian ($name) $changes: accepted: $line"
        else
          left="$left$line"$'\n'
        fi
      done <<<"$tags"
      [ "$code" = 0 ] || left="${left}(lintian exits $code)"
      if [ -n "$left" ]; then
        echo "FAIL: lintian ($name) $changes:"
        sed 's/^/  /' <<<"${left%$'\n'}"
        status=1
      else
        echo "lintian ($name) $changes: no$([ -z "$tags" ] || echo " other") tag"
      fi
    done
  done
  # That silence is lintian's: the same .deb without its copyright file
  # must be named for it.
  mkdir -p "$dir/merged/vr/flawed" && dpkg-deb -R "$out/$first/volreport_${version}_amd64.deb" "$dir/merged/vr/flawed/pkg" &&
    rm "$dir/merged/vr/flawed/pkg/usr/share/doc/volreport/copyright" &&
    sed -i '/\/copyright$/d' "$dir/merged/vr/flawed/pkg/DEBIAN/md5sums" &&
    dpkg-deb --root-owner-group -b "$dir/merged/vr/flawed/pkg" "$dir/merged/vr/flawed/volreport_${version}_amd64.deb" >/dev/null &&
    chmod -R a+rX "$dir/merged/vr/flawed" || return 1
  tags=$(AS=65534:65534 in_root "$dir/merged" - lintian "/vr/flawed/volreport_${version}_amd64.deb" 2>&1)
  if grep -q 'no-copyright-file' <<<"$tags"; then
    echo "lintian ($name) names no-copyright-file on the .deb without one"
  else
    echo "FAIL: lintian ($name) said nothing of a .deb without its copyright file: $tags"
    status=1
  fi
  umount "$dir/merged/vr/out" "$dir/merged"
  return $status
}
lintian_check trixie "" release trixie >"$work/lintian-trixie.out" 2>&1 &
lintian=$!
# What unstable's lintian asks for that the source cannot give while it builds
# on Debian 12 and 13: a Standards-Version newer than Debian 13's lintian
# knows (there a warning); debhelper compat 14, which needs debhelper 14
# (12 has 13.11, 13 has 13.24); no Priority, which Debian 13's lintian
# recommends; no Rules-Requires-Root, which Debian 12's dpkg reads as
# binary-targets, a build that needs root.
sid_accepted="out-of-date-standards-version package-uses-old-debhelper-compat-version
  redundant-priority-optional-field redundant-rules-requires-root-no-field"
lintian_check sid "$sid_accepted" sid >"$work/lintian-sid.out" 2>&1 &
lintian_sid=$!

# Each .deb, once the presets have been built: every architecture's program
# is held against its preset's.
if [ -n "$after" ]; then
  until [ -f "$after" ]; do sleep 1; done
fi
for deb in "$out"/release/volreport_*.deb "$out"/trixie/volreport_*.deb "$out"/sid/volreport_*.deb; do
  arch=${deb##*_}
  arch=${arch%.deb}
  case $deb in
    "$out"/trixie/*) root=trixie ;;
    "$out"/sid/*) root=sid ;;
    *_riscv64.deb) root=trixie-cross ;;
    *_amd64.deb) root=bookworm ;;
    *) root=bookworm-cross ;;
  esac
  preset=$arch
  [ "$arch" = amd64 ] && preset=native
  echo "== ${deb#"$out/"} (built in $root)"
  bash tests/debian/check_deb.sh "$deb" "$work/roots/$root" "build/$preset/volreport" || failed=1
done
echo "== the check itself, on .debs made wrong"
bash tests/debian/check_deb_test.sh "$out/release/volreport_${version}_amd64.deb" "$work/roots/bookworm" \
  build/native/volreport || failed=1
wait "$lintian" || failed=1
wait "$lintian_sid" || failed=1
cat "$work/lintian-trixie.out" "$work/lintian-sid.out"
[ "$failed" = 0 ] || { echo "FAIL: the Debian packages"; exit 1; }
echo "the Debian packages: built twice alike, checked, lintian clean"
