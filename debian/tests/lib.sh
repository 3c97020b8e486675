# Sourced by the autopkgtests (bash), which run in the unpacked source with
# the package installed. The program is the one on PATH, as a user runs it.
# Each expected value comes from the system's own tools, never from the
# calls the program makes.
set -u
# The tools' messages in English, for the trials that read an errno off them.
# The program sets no locale of its own, so this changes nothing it prints.
export LC_ALL=C
unset LANG LANGUAGE

failures=0
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }
skip() { echo "skip: $*"; }
finish() {
  [ "$failures" = 0 ] && { echo "ok: ${1-}"; exit 0; }
  echo "$failures failures"
  exit 1
}

work=${AUTOPKGTEST_TMP:-}
if [ -z "$work" ]; then
  work=$(mktemp -d) || exit 1
  trap 'rm -rf "$work"' EXIT
fi

# run_report: the program once; its output in $work/out, its standard error in
# $work/err, its status in $status, its lines in line[1] to line[6].
run_report() {
  volreport >"$work/out" 2>"$work/err"
  status=$?
  line=("")
  local n text
  for n in 1 2 3 4 5 6; do
    text=$(sed -n "${n}p" "$work/out")
    line+=("$text")
  done
}
# value N PREFIX NAME: line N after its PREFIX into NAME, or fails.
value() {
  case ${line[$1]} in
    "$2"*) printf -v "$3" %s "${line[$1]#"$2"}" ;;
    *) fail "line $1 should begin '$2', the report says '${line[$1]}'"; return 1 ;;
  esac
}

# findmnt's COLUMN of the mount that holds /: the last one listed, the top one.
root_mount() { # root_mount COLUMN
  findmnt -n -v -o "$1" --target / 2>/dev/null | tail -n 1
}

# lsblk's COLUMN of a device as raw bytes (-P writes any unsafe byte as \xNN).
lsblk_value() { # lsblk_value COLUMN DEVICE
  local text
  text=$(LC_ALL=C.UTF-8 lsblk -d -n -P -o "$1" "$2" 2>/dev/null) || return 1
  text=${text#*=\"}
  printf '%b' "${text%\"}"
}
