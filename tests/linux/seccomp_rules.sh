#!/usr/bin/env bash
# The seccomp launcher's own limits: filters filled to their last instruction
# are taken, and their last rule still refuses while the rest is allowed; one
# rule more, or a bad one, is refused with a message before anything runs.
#   seccomp_rules.sh SECCOMP-REFUSE VOLREPORT
# VOLREPORT is of the launcher's architecture, whose calls alone it filters.
set -u
refuse=$1
volreport=$2
failed=0
# "17 statx=EPERM, 2 label=ENOTTY"
summary() {
  tr ' ' '\n' <<<"$1" | grep . | uniq -c |
    awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 } END { if (!NR) printf "no rules" }'
}
times() { local i; for ((i = 0; i < $2; i++)); do printf '%s ' "$1"; done; }
# rules | program | status | its output holds (nothing at all where empty)
cases=(
  "|true|0|"
  "$(times statx=ENOSYS 20)|true|0|"
  "$(times label=ENOTTY 12)|true|0|"
  "$(times uuid=ENOTTY 12)|true|0|"
  "xattr=EPERM handle=ENOSYS quotactl=ENOSYS fscrypt=ENOTTY inodeflags=EPERM xfsgeometry=ENOTTY|volreport|0|GetVolumeInformation() should be fine!"
  "$(times statmount=EPERM 18)label=EACCES|volreport|0|GetVolumeInformation() failed, error 5"
  # A volume whose server is gone: the first question it fails ends the
  # query with that failure, and none after it is asked.
  "statfs=ETIMEDOUT|volreport|0|GetVolumeInformation() failed, error 121"
  "xattr=EHOSTDOWN|volreport|0|GetVolumeInformation() failed, error 1256"
  "xattr=EIO handle=ESTALE|volreport|0|GetVolumeInformation() failed, error 1117"
  "xattr=EPERM handle=ESTALE quotactl=EHOSTDOWN|volreport|0|GetVolumeInformation() failed, error 64"
  "$(times statx=ENOSYS 21)|true|2|too many rules"
  "$(times label=ENOTTY 13)|true|2|too many rules"
  "$(times uuid=ENOTTY 13)|true|2|too many rules"
  "$(times statx=EPERM 17)label=ENOTTY label=ENOTTY|true|2|too many rules"
  "statx=EFOO|true|2|bad rule statx=EFOO"
  "chmod=EPERM|true|2|bad rule chmod=EPERM"
  "labels=EPERM|true|2|bad rule labels=EPERM"
)
for row in "${cases[@]}"; do
  IFS='|' read -r rules program status holds <<<"$row"
  path=$(type -P true)
  [ "$program" = volreport ] && path=$volreport
  # shellcheck disable=SC2086 # the rules are words
  out=$("$refuse" $rules -- "$path" 2>&1)
  got=$?
  if [ $got -ne "$status" ] || { [ -n "$holds" ] && [[ $out != *"$holds"* ]]; } ||
    { [ -z "$holds" ] && [ -n "$out" ]; }; then
    echo "FAIL: $(summary "$rules") -- $program: status $got, expected $status; it said:"
    printf '%s\n' "$out" | head -n 20 | sed 's/^/    /'
    failed=1
  else
    echo "ok: $(summary "$rules") -- $program: $got${holds:+, $holds}"
  fi
done
exit $failed
