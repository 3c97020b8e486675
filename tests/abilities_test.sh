#!/usr/bin/env bash
# hold_word, untried_bits, undecided_bits and name_length_trial
# (tests/abilities.sh) on a table of flag words
# and trial outputs, in every POSIX shell here that the tests source it from:
# dash, bash in its POSIX mode, and busybox's ash where it is installed (the
# boot test's init runs it).
#   abilities_test.sh [SHELL...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
shells=("$@")
if [ ${#shells[@]} = 0 ]; then
  shells=("bash --posix")
  command -v dash >/dev/null && shells+=(dash) || echo "skip dash: not installed"
  command -v busybox >/dev/null && shells+=("busybox ash") || echo "skip busybox ash: not installed"
fi
failed=0

# Trial output as try-abilities prints it; a reason may hold any character.
trials='0x00000001 yes case-sensitive search: VrCase made, vRcASE not found
0x00000002 yes case-preserved names: VrCase made, listed as VrCase
0x00000008 yes persistent ACLs: uid 65534 refused by an ACL entry on a 0644 file
0x00000010 no file compression: 4 MiB of text took 4096 KiB (FS_COMPR_FL taken)
0x00000020 untried quotas: no quotactl_fd here, and no DEVICE for quotactl
0x00000400 no POSIX unlink and rename: the directory lists '\''.fuse_hidden0000000a\n *'\'' $HOME
0x00080000 no read-only: a directory made
0x80000000 untried none: a bit no trial tries
proved 0x0000000B refuted 0x00080410'

# check NAME WORD TRIALS STATUS EXPECTED-LINES [UNHELD]: hold_word's lines
# and status.
check() {
  local name=$1 word=$2 text=$3 status=$4 want=$5 unheld=${6:-} shell got rc
  for shell in "${shells[@]}"; do
    got=$($shell -c '. "$1"; shift; hold_word "$@"' sh "$here/abilities.sh" "$word" "$text" $unheld)
    rc=$?
    if [ "$rc" != "$status" ] || [ "$got" != "$want" ]; then
      echo "FAIL $name ($shell): status $rc, expected $status; it printed:"
      printf '%s\n' "$got" | sed 's/^/    /'
      echo "  where it should print:"
      printf '%s\n' "$want" | sed 's/^/    /'
      failed=$((failed + 1))
    fi
  done
}

check "the trials' own word" 0X0000000B "$trials" 0 ""
check "lower-case prefix, untried bits either way" 0x0000002b "$trials" 0 ""
check "a bit refuted" 0X0000001B "$trials" 1 \
  "0x00000010 set, but trial said no: file compression: 4 MiB of text took 4096 KiB (FS_COMPR_FL taken)"
check "a reason's characters kept" 0X0000040B "$trials" 1 \
  "0x00000400 set, but trial said no: POSIX unlink and rename: the directory lists '.fuse_hidden0000000a\\n *' \$HOME"
check "a bit proved, missing" 0X00000003 "$trials" 1 \
  "0x00000008 clear, but trial said yes: persistent ACLs: uid 65534 refused by an ACL entry on a 0644 file"
check "read-only refuted and case proved, both wrong" 0X00080009 "$trials" 1 \
  "0x00000002 clear, but trial said yes: case-preserved names: VrCase made, listed as VrCase
0x00080000 set, but trial said no: read-only: a directory made"
check "bits no Linux question answers, the top one too" 0X8000008B "$trials" 1 \
  "0x00000080 set, but no Linux question answers it
0x80000000 set, but no Linux question answers it"
check "every bit the program may set, none tried" 0X2DCA847F "proved 0x00000000 refuted 0x00000000" 0 ""
check "every other bit" 0X5300 "proved 0x00000000 refuted 0x00000000" 1 \
  "0x00000100 set, but no Linux question answers it
0x00000200 set, but no Linux question answers it
0x00001000 set, but no Linux question answers it
0x00004000 set, but no Linux question answers it"
check "a line with no verdict" 0X00000003 "0x00000001 maybe case: a word no trial prints
proved 0x00000000 refuted 0x00000000" 1 \
  "a trial line with no verdict: 0x00000001 maybe case: a word no trial prints"
check "a proved bit unheld" 0X00000003 "$trials" 0 "" 0x00000008
check "a proved bit unheld, a refuted one still held" 0X00000013 "$trials" 1 \
  "0x00000010 set, but trial said no: file compression: 4 MiB of text took 4096 KiB (FS_COMPR_FL taken)" \
  0x00000018
check "no trials at all" 0X00000003 "" 1 "the trials have no summary line: they did not finish"
check "trials cut short" 0X0000000B "$(head -n 3 <<<"$trials")" 1 \
  "the trials have no summary line: they did not finish"
check "a summary that is not its lines'" 0X0000000B "${trials%proved*}proved 0x0000000F refuted 0x00080410" 1 \
  "the trials' summary (proved 0x0000000F refuted 0x00080410) is not their lines'"
check "a word that is not hexadecimal" 0X0000000G "$trials" 1 "flag word '0X0000000G' is not hexadecimal"
check "an empty word" "" "$trials" 1 "flag word '' is not hexadecimal"

for shell in "${shells[@]}"; do
  got=$($shell -c '. "$1"; untried_bits "$2"' sh "$here/abilities.sh" "$trials")
  want='0x00000020 quotas: no quotactl_fd here, and no DEVICE for quotactl
0x80000000 none: a bit no trial tries'
  if [ "$got" != "$want" ]; then
    echo "FAIL untried_bits ($shell) printed:"
    printf '%s\n' "$got" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
done

# undecided_bits TRIALS MASK: the bits of MASK not decided, and its status.
while IFS='|' read -r name mask status want; do
  for shell in "${shells[@]}"; do
    got=$($shell -c '. "$1"; undecided_bits "$2" "$3"' sh "$here/abilities.sh" "$trials" "$mask")
    rc=$?
    want=$(printf '%b' "$want")
    if [ "$rc" != "$status" ] || [ "$got" != "$want" ]; then
      echo "FAIL undecided_bits $name ($shell): status $rc, expected $status; it printed:"
      printf '%s\n' "$got" | sed 's/^/    /'
      failed=$((failed + 1))
    fi
  done
done <<'EOF'
decided, yes and no|0x00080019|0|
none asked|0|0|
untried|0x00000021|1|0x00000020 undecided: quotas: no quotactl_fd here, and no DEVICE for quotactl
no line for it, the top bit|0x80000044|1|0x00000004 undecided: no trial line for it\n0x00000040 undecided: no trial line for it\n0x80000000 undecided: none: a bit no trial tries
EOF

# name_length_trial DIR N: a name of N bytes made and N + 1 refused; on a
# volume that cannot be written, the fixture's names looked up. The kernel
# decides, on this machine's /tmp (tmpfs, ext4: 255 either way).
length_dir=$(mktemp -d)
trap 'chmod -R u+w "$length_dir"; rm -rf "$length_dir"' EXIT
mkdir -p "$length_dir/rw" "$length_dir/ro/.vr-fixture/names" "$length_dir/bare"
: >"$length_dir/ro/.vr-fixture/names/$(printf '%255s' '' | tr ' ' L)"
chmod a-w "$length_dir/ro" "$length_dir/bare"
chmod 755 "$length_dir"
# A copy nobody can read: the tree may be where only root may look (/root).
cp "$here/abilities.sh" "$length_dir/abilities.sh" && chmod 644 "$length_dir/abilities.sh"
# Root writes anywhere: there the directories no one may write are tried as nobody.
as=()
# (With the system's own PATH: the caller's may lead where nobody cannot look.)
[ "$(id -u)" = 0 ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups env PATH=/usr/bin:/bin)
while IFS='|' read -r name dir n status; do
  [ "$dir" = rw ] && [ ${#as[@]} -gt 0 ] && run=() || run=("${as[@]}")
  for shell in "${shells[@]}"; do
    got=$("${run[@]}" $shell -c '. "$1"; name_length_trial "$2" "$3"' sh "$length_dir/abilities.sh" "$length_dir/$dir" "$n")
    rc=$?
    if [ "$rc" != "$status" ]; then
      echo "FAIL name_length_trial $name ($shell): status $rc, expected $status; it printed: $got"
      failed=$((failed + 1))
    fi
  done
done <<'EOF'
the longest|rw|255|0
one short|rw|254|1
one over|rw|256|1
no number|rw|25x|1
the fixture's longest|ro|255|0
one short of the fixture's|ro|254|1
past the fixture's|ro|256|1
nothing to make or find|bare|255|2
EOF

[ "$failed" = 0 ] && echo "ok: hold_word, untried_bits, undecided_bits and name_length_trial in ${shells[*]}"
[ "$failed" = 0 ]
