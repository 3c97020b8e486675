#!/usr/bin/env bash
# The README's two commands in a fresh Debian root, as a container runs
# them: a minbase root of RELEASE (mmdebstrap, the sources a Debian image
# has), its `/` an overlay (the root as the lower layer, as Docker's and
# Podman's are) or a bind mount of a copy, /proc, /sys and /dev in it, and a
# fresh clone of this tree's HEAD at /root/volreport. Not part of the test
# command: it runs the test command. As root.
#   fresh_root.sh [-k] RELEASE overlay|bind DIR [COMMAND]
# DIR keeps the root (DIR/lower, made once) and the run's layers; the run's
# output goes to DIR/run.log. COMMAND (default: the README's two) runs in
# the clone with CI=true and nothing else of this shell's environment but
# VR_SLOTS, whose directory is bound in at the same path. With -k, the last
# run's layer (what it installed, its caches) is kept; the clone is new.
set -eu -o pipefail
keep=0
[ "$1" = -k ] && { keep=1; shift; }
release=$1 kind=$2 dir=$(realpath -m "$3")
command=${4:-bash scripts/run && bash scripts/test}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" = 0 ] || { echo "fresh_root: needs root" >&2; exit 1; }
case $kind in overlay | bind) ;; *) echo "fresh_root: overlay or bind, not $kind" >&2; exit 2 ;; esac
mkdir -p "$dir"
if [ ! -d "$dir/lower/etc" ]; then
  rm -rf "$dir/lower"
  mmdebstrap --mode=root --variant=minbase "$release" "$dir/lower" \
    "deb http://deb.debian.org/debian $release main" >"$dir/mmdebstrap.log" 2>&1 ||
    { tail -n 20 "$dir/mmdebstrap.log" >&2; exit 1; }
fi
# A run starts from the root as mmdebstrap made it, unless -k.
[ "$keep" = 1 ] || rm -rf "$dir/upper" "$dir/work" "$dir/tree"
mkdir -p "$dir/root"
unshare --mount --propagation private bash -c '
  set -eu
  release=$1 kind=$2 dir=$3 source_dir=$4 command=$5
  root=$dir/root
  if [ "$kind" = overlay ]; then
    mkdir -p "$dir/upper" "$dir/work"
    mount -t overlay overlay -o "lowerdir=$dir/lower,upperdir=$dir/upper,workdir=$dir/work" "$root"
  else
    [ -d "$dir/tree" ] || cp -a "$dir/lower" "$dir/tree"
    mount --bind "$dir/tree" "$root"
  fi
  # The sources of a Debian image: the release, its updates and security.
  rm -f "$root/etc/apt/sources.list"
  cat >"$root/etc/apt/sources.list.d/debian.sources" <<SOURCES
Types: deb
URIs: http://deb.debian.org/debian
Suites: $release $release-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: $release-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  rm -rf "$root/root/volreport"
  git clone -q --no-local "$source_dir" "$root/root/volreport"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  if [ -n "${VR_SLOTS:-}" ]; then
    mkdir -p "$VR_SLOTS" "$root$VR_SLOTS" && mount --bind "$VR_SLOTS" "$root$VR_SLOTS"
  fi
  echo "fresh_root: $release, / as $kind mount, $(findmnt -n -o FSTYPE "$root"), at $(git -C "$root/root/volreport" log -1 --format=%h)"
  exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root CI=true ${VR_SLOTS:+VR_SLOTS=$VR_SLOTS} bash -c "cd /root/volreport && time { $command; }"
' fresh_root "$release" "$kind" "$dir" "$source_dir" "$command" 2>&1 | tee "$dir/run.log"
