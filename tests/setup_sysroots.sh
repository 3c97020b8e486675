#!/usr/bin/env bash
# setup's libblkid sysroots: a download that fails is said, marks nothing and
# fails setup, and the next run tries again (past an old mark that names no
# release too); an architecture whose release has no libblkid (riscv64 in
# Debian 12) is marked for that release and not tried again. Offline: setup
# runs in a scratch tree and cache on the lists that it fetched, and
# apt's downloads go to a closed port on loopback. The same again under a
# German locale: apt's translated words must not read as "no such package".
#   setup_sysroots.sh SOURCE
set -u
source=$(realpath "$1")
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$release" ] || { echo "skip: this system names no release, and setup unpacks no sysroot"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; printf '%s\n' "$out" | sed 's/^/    /'; failed=1; }
failed=0
out=""

tree=$work/tree
cache=$tree/build/sysroot
kept=$(bash "$source/scripts/cache-dir" sysroot)
# The apt state is the scratch cache's, never the one setup keeps.
export VOLREPORT_CACHE=$work/cache
state=$VOLREPORT_CACHE/sysroot
mkdir -p "$tree/scripts" "$cache" "$state/$release/apt/lists" "$work/bin"
cp "$source/scripts/setup" "$source/scripts/debian-fetch" "$source/scripts/cache-dir" "$tree/scripts/"
# One architecture that has libblkid, whose list setup's last update left
# (it fetches those it wants alone), and riscv64; where there is none, the
# lists are fetched here.
lists=$kept/$release/apt/lists
tried=""
for arch in armel i386 arm64 armhf s390x mips64el mipsel ppc64el; do
  ls "$lists"/*_InRelease "$lists"/*binary-${arch}_Packages* >/dev/null 2>&1 && { tried=$arch; break; }
done
if [ -n "$tried" ]; then
  for file in "$lists"/*_InRelease "$lists"/*binary-${tried}_Packages* "$lists"/*binary-riscv64_Packages*; do
    [ -f "$file" ] && cp "$file" "$state/$release/apt/lists/"
  done
else
  tried=armel
  (cd "$tree" && bash scripts/debian-fetch update "$state" "$release" $tried riscv64) ||
    { echo "FAIL: the lists of $release could not be fetched"; exit 1; }
fi
# Every other architecture has its sysroot.
for arch in i386 arm64 armhf armel s390x mips64el mipsel ppc64el; do
  [ $arch = $tried ] && continue
  mkdir -p "$cache/$arch/usr/lib/triplet" && : >"$cache/$arch/usr/lib/triplet/libblkid.a"
done
# apt as setup runs it, with the lists already here and every download
# refused at once; nothing is installed.
real=$(type -P apt-get)
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
for word; do
  case \$word in
    update) exit 0 ;;
    download) exec "$real" -o Acquire::http::Proxy=http://127.0.0.1:9/ \\
      -o Acquire::https::Proxy=http://127.0.0.1:9/ -o Acquire::Retries=0 "\$@" ;;
    install) echo "apt-get install is not for this test" >&2; exit 1 ;;
  esac
done
exec "$real" "\$@"
EOF
chmod +x "$work/bin/apt-get"
run() { out=$(cd "$tree" && PATH=$work/bin:$PATH "$@" bash scripts/setup 2>&1); }

# de_DE.UTF-8 compiled into a directory of the test's own (the locales
# package's sources), so the host's locales stay as they are; apt speaks
# German only where its translations were installed.
german=(env -u LC_ALL -u LC_MESSAGES LOCPATH=$work/locale LANG=de_DE.UTF-8 LANGUAGE=de)
rounds="1 2 de"
mkdir -p "$work/locale"
if ! localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" >"$work/localedef.log" 2>&1; then
  out=$(cat "$work/localedef.log")
  fail "de_DE.UTF-8 could not be made (scripts/setup installs locales)"
  rounds="1 2"
elif "${german[@]}" apt-cache policy apt 2>&1 | grep -q '^ *Candidate:'; then
  echo "skip de: apt has no German messages here (/usr/share/locale/de/LC_MESSAGES/apt.mo)"
  rounds="1 2"
fi

for round in $rounds; do
  # Before the second, it has the mark an earlier setup left after any
  # failure, naming no release. The German round starts afresh.
  [ $round = 2 ] && mkdir -p "$cache/$tried" && : >"$cache/$tried/none"
  if [ $round = de ]; then
    rm -f "$cache/$tried/none" "$cache/riscv64/none"
    run "${german[@]}"
  else
    run
  fi
  [ $? = 0 ] && fail "round $round: setup succeeded with its download failing"
  [[ $out == *"unpacking libblkid for $tried"* ]] || fail "round $round: $tried was not tried"
  [[ $out == *"Could not connect to 127.0.0.1:9"* ]] || fail "round $round: the download's error was not said"
  [ ! -e "$cache/$tried/none" ] || fail "round $round: $tried marked as having no libblkid"
  if [ "$release" = bookworm ]; then
    [ "$(cat "$cache/riscv64/none" 2>/dev/null)" = bookworm ] || fail "round $round: riscv64 not marked for bookworm"
    if [ $round != 2 ]; then
      [[ $out == *"bookworm has no libblkid for riscv64"* ]] || fail "round $round: riscv64's lack not said"
    else
      [[ $out != *"for $tried riscv64"* ]] || fail "round 2: riscv64 tried again"
    fi
  else
    [ ! -e "$cache/riscv64/none" ] || fail "round $round: riscv64 marked, though $release has libblkid for it"
  fi
done
echo "setup said, the last time:"
printf '%s\n' "$out" | sed 's/^/    /'
[ $failed = 0 ] && echo "ok: a failed download ($tried) marks nothing and fails setup; ${release}'s riscv64 $(
  [ "$release" = bookworm ] && echo "is marked as having no libblkid" || echo "is not marked")$(
  [[ " $rounds " == *" de "* ]] && echo "; the same under LANG=de_DE.UTF-8")"
exit $failed
