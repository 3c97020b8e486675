#!/usr/bin/env bash
# The tests' own checks, on tables and programs made to be wrong: the
# scenario runner (run_scenarios.sh) and the Wine runs' check (wine_run.sh)
# must fail on each fault here, and pass where nothing is wrong.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The program: prints its scenario's text after the colon (printf's escapes
# read), and exits with the number before it.
cat >"$work/program" <<'EOF'
printf '%b' "${VOLREPORT_SCENARIO#*:}"
exit "${VOLREPORT_SCENARIO%%:*}"
EOF

# table NAME: a table from standard input.
table() { cat >"$work/$1.sh"; }
table two-lines <<'EOF'
row two-lines '0:a\nb\n' 'a
b
'
EOF
table crlf-lines <<'EOF'
row crlf-lines '0:a\r\nb\r\n' 'a
b
'
EOF
table cr-twice <<'EOF'
row cr-twice '0:a\r\r\nb\r\n' 'a
b
'
EOF
table crlf-unasked <<'EOF'
row crlf-unasked '0:a\r\n' 'a'
EOF
table status <<'EOF'
row status '3:a\n' 'a
'
EOF
# One row for each build, and one for both.
table builds <<'EOF'
row both '0:b\n' 'b
'
native_row native '0:n\n' 'n
'
windows_row windows '0:w\n' 'w
'
EOF
table builds-crlf <<'EOF'
row both '0:b\r\n' 'b
'
native_row native '0:n\r\n' 'n
'
windows_row windows '0:w\r\n' 'w
'
EOF
table empty </dev/null
# A table that breaks part way: a syntax error, and a stray return.
table broken <<'EOF'
row first '0:a\n' 'a
'
if [ x = x ] then
row second '0:a\n' 'a
'
EOF
table returns <<'EOF'
row first '0:a\n' 'a
'
return
row second '0:a\n' 'a
'
EOF

# TABLE OPTIONS STATUS OUTPUT-LINE: the runner's exit status and a line it prints.
runs=$(cat <<'EOF'
two-lines       -      0  all 1 rows match
two-lines       --crlf 1  FAIL two-lines: standard output differs (expected, then got):
crlf-lines      --crlf 0  all 1 rows match
crlf-lines      -      1  FAIL crlf-lines: standard output differs (expected, then got):
cr-twice        --crlf 1  FAIL cr-twice: standard output differs (expected, then got):
crlf-unasked    --crlf 1  FAIL crlf-unasked: standard output differs (expected, then got):
status          -      1  FAIL status: exit status 3, expected 0
builds          -      0  all 2 rows match
builds-crlf     --crlf 0  all 2 rows match
missing         -      1  FAIL: no table WORK/missing.sh
empty           -      1  FAIL: WORK/empty.sh holds no rows
broken          -      1  FAIL: WORK/broken.sh stops with status 2 after 1 of its 2 rows
returns         -      1  FAIL: 1 rows ran, where WORK/returns.sh holds 2
EOF
)
while read -r name options status line; do
  [ "$options" = - ] && options=""
  line=${line//WORK/$work}
  got=0
  # shellcheck disable=SC2086
  bash "$here/run_scenarios.sh" "$work/$name.sh" $options -- bash "$work/program" \
    >"$work/out" 2>&1 || got=$?
  if [ "$got" != "$status" ] || ! grep -qxF -- "$line" "$work/out"; then
    echo "FAIL run_scenarios.sh on $name ${options:-(native)}: status $got, expected $status and the line '$line'; it printed:"
    sed 's/^/    /' "$work/out"
    failed=1
  else
    echo "ok run_scenarios.sh on $name ${options:-(native)}: $line"
  fi
done <<<"$runs"

# wine_run.sh: the bytes a program writes and its status, then what comes
# out (printf's escapes), or !status, !lines or !report where it must fail,
# so. R stands for a whole report's first five lines, W for its last without
# its line end, F for the failure line.
R='GetVolumeInformation() should be fine!\r\nVolume Name: DATA\r\nSerial Number: 305441741\r\nFile System Name: NTFS\r\nMax Component Length: 255\r\n'
W='File system flags: 0X002F00FF'
F='GetVolumeInformation() failed, error 5'
checks=$(cat <<'EOF'
R$W\r\n                0  R$W\n
$F\r\n                 0  $F\n
R$W\r\n                1  !status
R$W\r\n                255 !status
R$W\n                  0  !lines
R$W                    0  !lines
R$W\r\r\n              0  !lines
R$W\r\nR$W\r\n         0  !report
R                      0  !report
R$W\r\n\r\n            0  !report
empty                  0  !report
\r\n                   0  !report
$F\r\nR$W\r\n          0  !report
$F\x20\r\n             0  !report
R$W\x20\r\n            0  !report
R${W,,}\r\n            0  !report
R${W%F}\r\n            0  !report
Rx$W\r\n               0  !report
EOF
)
while read -r bytes status wanted; do
  [ "$bytes" = empty ] && bytes=""
  bytes=$(eval "printf '%s' \"${bytes//R/$R}\"") wanted=$(eval "printf '%s' \"${wanted//R/${R//\\r/}}\"")
  got=0
  bash "$here/wine_run.sh" bash -c 'printf "%b" "$1"; exit "$2"' program "$bytes" "$status" \
    >"$work/out" 2>"$work/err" || got=$?
  if [ "${wanted:0:1}" = '!' ]; then
    case $wanted in
      !status) said="wine_run.sh: exit status $status from: " ;;
      !lines) said="wine_run.sh: lines not each ended by CRLF from: " ;;
      !report) said="wine_run.sh: not a whole report (six lines in place, or the failure line) from: " ;;
    esac
    if [ "$got" = 0 ] || ! grep -qF -- "$said" "$work/err"; then
      echo "FAIL wine_run.sh on '$bytes', status $status: status $got, and not '$said'; it said:"
      sed 's/^/    /' "$work/err"
      failed=1
    else
      echo "ok wine_run.sh on '$bytes', status $status: $(head -n 1 "$work/err")"
    fi
  else
    printf '%b' "$wanted" >"$work/wanted"
    if [ "$got" != 0 ] || ! cmp -s "$work/wanted" "$work/out"; then
      echo "FAIL wine_run.sh on '$bytes', status $status: status $got; it printed:"
      od -c "$work/out" | sed 's/^/    /'
      sed 's/^/    /' "$work/err"
      failed=1
    else
      echo "ok wine_run.sh on '$bytes', status $status"
    fi
  fi
done <<<"$checks"
exit $failed
