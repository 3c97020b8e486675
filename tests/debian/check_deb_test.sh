#!/usr/bin/env bash
# check_deb.sh held to .debs made wrong on purpose from a good one: each
# must fail, with its own message; the good one must pass.
#   check_deb_test.sh DEB BUILD-ROOT PRESET-PROGRAM
set -u
deb=$(realpath "$1")
root=$2
built=$3
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

bash "$here/check_deb.sh" "$deb" "$root" "$built" >"$work/good.log" 2>&1 ||
  { cat "$work/good.log"; echo "FAIL: the good .deb fails the check"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)

# control FIELD VALUE: the field set to VALUE, or dropped where VALUE is empty.
control() {
  sed -i "/^$1:/d" "$work/pkg/DEBIAN/control"
  [ -z "$2" ] || echo "$1: $2" >>"$work/pkg/DEBIAN/control"
}
gz() { gzip -9 -n -c >"$work/pkg/$1"; }
doc=usr/share/doc/volreport

# case                 change                                                          file name                          message
cases=$(cat <<'CASES'
recommends-too-old     control Recommends 'libblkid1 (>= 2.16)'                        -                                  Recommends:
recommends-dropped     control Recommends ''                                           -                                  Recommends:
depends-too-old        control Depends 'libc6 (>= 2.17)'                               -                                  Depends:
depends-more           control Depends 'libc6 (>= 2.34), libblkid1'                    -                                  Depends:
architecture           control Architecture arm64                                      -                                  architecture
package-name           control Package volreport-tool                                  -                                  package name
no-maintainer          control Maintainer ''                                           -                                  no maintainer
file-name              :                                                               volreport_9.9_ARCH.deb             file name
changelog-other        printf 'volreport (0.9) unstable; urgency=low\n' | gz $doc/changelog.gz   -                     changelog is not of this version
copyright-license      cp LICENSE "$work/pkg/$doc/copyright"                           -                                  copyright file
readme-missing         rm "$work/pkg/$doc/README.md.gz"                                -                                  README.md.gz is missing
man-unknown-macro      { zcat "$work/pkg/usr/share/man/man1/volreport.1.gz"; echo .ZZ; } | gz x && mv "$work/pkg/x" "$work/pkg/usr/share/man/man1/volreport.1.gz"   -   mandoc
man-not-the-tree's     zcat "$work/pkg/usr/share/man/man1/volreport.1.gz" | sed '0,/volume/s//VOLUME/' | gz x && mv "$work/pkg/x" "$work/pkg/usr/share/man/man1/volreport.1.gz"   -   man page is not the tree's
report-other           :                                                               -                                  reports otherwise
CASES
)
while IFS= read -r line; do
  name=${line%% *}
  rest=$(sed 's/^[^ ]* *//' <<<"$line")
  # The message is the last field, the file name the one before; between the
  # name and them, the change (two or more spaces apart).
  message=$(awk -F'   +' '{ print $NF }' <<<"$rest")
  file=$(awk -F'   +' '{ print $(NF - 1) }' <<<"$rest")
  change=$(awk -F'   +' '{ $NF = ""; $(NF - 1) = ""; print }' OFS='   ' <<<"$rest" | sed 's/ *$//')
  rm -rf "$work/pkg" && dpkg-deb -R "$deb" "$work/pkg"
  (cd "$(dirname "$here")/.." && eval "$change") || { echo "FAIL: case $name: its change failed"; fail=1; continue; }
  [ "$file" = - ] && file=volreport_${version}_ARCH.deb
  mkdir -p "$work/$name"
  case_deb=$work/$name/${file/ARCH/$arch}
  dpkg-deb --root-owner-group -Zxz -b "$work/pkg" "$case_deb" >/dev/null 2>&1 ||
    { echo "FAIL: case $name: dpkg-deb cannot build it"; fail=1; continue; }
  program=$built
  if [ "$name" = report-other ]; then
    program=$work/other-report
    printf '#!/bin/sh\nprintf "GetVolumeInformation() failed, error 5\\n"\n' >"$program"
    chmod +x "$program"
  fi
  if bash "$here/check_deb.sh" "$case_deb" "$root" "$program" >"$work/$name.log" 2>&1; then
    echo "FAIL: case $name: the check passed"
    fail=1
  elif ! grep -q "^FAIL: .*$message" "$work/$name.log"; then
    echo "FAIL: case $name: the check failed otherwise than on '$message':"
    sed 's/^/  /' "$work/$name.log" | tail -n 5
    fail=1
  else
    echo "case $name: $(grep '^FAIL' "$work/$name.log" | head -n 1)"
  fi
done <<<"$cases"
exit $fail
