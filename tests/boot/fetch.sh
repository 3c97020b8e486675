#!/usr/bin/env bash
# Downloads Debian's kernels and busybox-static, once, and unpacks them (never
# installs them) into a cache, through an apt state of the cache's own for each
# release: its own sources (the host's Debian mirror, signed by Debian's
# archive keyring), lists, package cache and empty dpkg status, so neither the
# host's release nor its dpkg decides or changes what is fetched.
#   fetch.sh update CACHE RELEASE ARCH...       the release's lists, for these architectures
#   fetch.sh kernel CACHE RELEASE ARCH FLAVOUR  CACHE/RELEASE/ARCH/{kernel,version,package}
#   fetch.sh busybox CACHE RELEASE ARCH         CACHE/busybox/ARCH/{busybox,package}
# A kernel's tree always has its modules under kernel/lib/modules/VERSION,
# whichever layout its package has. kernel and busybox need the release's
# lists (update) first, unless what they fetch is in the cache already.
set -eu
command=$1
cache=$2
release=$3
shift 3
state=$cache/$release/apt
export APT_CONFIG=$state/apt.conf
# The host's apt.conf.d is read after APT_CONFIG (it may hold a proxy), and
# some hosts turn the package cache off there; without it each look-up
# parses every list again.
cached=(-o Dir::Cache::pkgcache=pkgcache.bin -o Dir::Cache::srcpkgcache=srcpkgcache.bin)

# The Debian mirror the host's own apt uses (never its security archive).
mirror() {
  env -u APT_CONFIG apt-get indextargets --format '$(ORIGIN)|$(LABEL)|$(REPO_URI)' 2>/dev/null |
    awk -F'|' '$1 == "Debian" && $2 == "Debian" { print $3; exit }'
}

# download DIR PACKAGE:ARCH...: the first of the packages the mirror serves.
download() {
  local dir=$1 package
  shift
  mkdir -p "$dir"
  for package in "$@"; do
    (cd "$dir" && apt-get "${cached[@]}" download -q "$package" >/dev/null 2>&1) && { echo "$package"; return 0; }
    echo "fetch: $package: not served by the mirror, trying an older one" >&2
  done
  return 1
}

case $command in
update)
  url=$(mirror)
  [ -n "$url" ] || { echo "fetch: no Debian mirror in the host's apt sources (run apt-get update)" >&2; exit 1; }
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [ -f "$keyring" ] || { echo "fetch: $keyring is missing (debian-archive-keyring)" >&2; exit 1; }
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/parts" "$state/preferences.d"
  : >"$state/status"
  echo "deb [signed-by=$keyring] $url $release main" >"$state/sources.list"
  {
    echo "Dir::Etc::SourceList \"$state/sources.list\";"
    echo "Dir::Etc::SourceParts \"$state/parts\";"
    echo "Dir::Etc::Preferences \"$state/preferences\";"
    echo "Dir::Etc::PreferencesParts \"$state/preferences.d\";"
    echo "Dir::State::Lists \"$state/lists\";"
    echo "Dir::State::status \"$state/status\";"
    echo "Dir::Cache \"$state/cache\";"
    echo "Acquire::Languages \"none\";"
    echo "APT::Sandbox::User \"root\";"
    echo "APT::Architectures { $(printf '"%s"; ' "$@")};"
  } >"$state/apt.conf"
  apt-get "${cached[@]}" update -q >"$state/update.log" 2>&1 ||
    { cat "$state/update.log" >&2; echo "fetch: apt-get update for $release failed" >&2; exit 1; }
  ;;

kernel)
  arch=$1
  flavour=$2
  dir=$cache/$release/$arch
  [ -f "$dir/version" ] && exit 0
  # The meta package names the kernel of the day; should the mirror not serve
  # it, the newest other kernel of the flavour that it lists.
  newest=$(apt-cache "${cached[@]}" depends "linux-image-$flavour:$arch" 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ :]*\).*/\1/p' | head -n 1)
  others=$(apt-cache "${cached[@]}" pkgnames linux-image- 2>/dev/null |
    grep -E "^linux-image-[0-9][0-9.]*(-[0-9]+)?(\+deb[0-9]+)?-$flavour$" | sort -rV)
  candidates=()
  for package in $newest $others; do
    [[ " ${candidates[*]} " == *" $package:$arch "* ]] || candidates+=("$package:$arch")
  done
  [ ${#candidates[@]} -gt 0 ] || { echo "fetch: $release lists no $flavour kernel for $arch" >&2; exit 1; }
  rm -rf "$dir" && mkdir -p "$dir"
  package=$(download "$dir/debs" "${candidates[@]}") ||
    { echo "fetch: the mirror serves no $flavour kernel of $release for $arch" >&2; exit 1; }
  dpkg-deb -x "$dir"/debs/linux-image-*.deb "$dir/kernel"
  # Debian 13 keeps modules under /usr.
  if [ -d "$dir/kernel/usr/lib/modules" ]; then
    mkdir -p "$dir/kernel/lib"
    mv "$dir/kernel/usr/lib/modules" "$dir/kernel/lib/modules"
  fi
  echo "${package%:*} $(dpkg-deb -f "$dir"/debs/linux-image-*.deb Version)" >"$dir/package"
  rm -rf "$dir/debs"
  ls "$dir/kernel/lib/modules" >"$dir/version.new"
  mv "$dir/version.new" "$dir/version"
  ;;

busybox)
  arch=$1
  dir=$cache/busybox/$arch
  [ -x "$dir/busybox" ] && exit 0
  rm -rf "$dir" && mkdir -p "$dir"
  download "$dir/debs" "busybox-static:$arch" >/dev/null ||
    { echo "fetch: cannot download busybox-static:$arch from $release" >&2; exit 1; }
  dpkg-deb -x "$dir"/debs/busybox-static_*.deb "$dir/bb"
  echo "busybox-static $(dpkg-deb -f "$dir"/debs/busybox-static_*.deb Version) ($release)" >"$dir/package"
  # bin/ on Debian 12, usr/bin/ on 13.
  cp "$(ls "$dir"/bb/usr/bin/busybox "$dir"/bb/bin/busybox 2>/dev/null | head -n 1)" "$dir/busybox.new"
  rm -rf "$dir/bb" "$dir/debs"
  mv "$dir/busybox.new" "$dir/busybox"
  ;;

*)
  echo "usage: fetch.sh update|kernel|busybox CACHE RELEASE ..." >&2
  exit 2
  ;;
esac
