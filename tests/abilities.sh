# Sourced (POSIX sh: busybox ash, dash, bash) by the tests that hold the
# program's flag word against what try-abilities saw the kernel do.
#
# hold_word WORD TRIALS [UNHELD]: WORD as the report prints it (0X0000ABCD,
# or 0x...), TRIALS the output of try-abilities on the same volume. Prints one
# line for each disagreement and returns 1 if there was any: a bit set that a
# trial refuted, a bit clear that a trial proved, or a bit set that no Linux
# question answers. An untried bit is held to nothing; so is a bit of UNHELD
# that a trial proved (a FUSE daemon's own doing, which the program cannot
# learn and so leaves clear), though never one set that a trial refuted.
#
# untried_bits TRIALS: the bits no trial decided, with the reason each gave,
# one a line ("0x00000020 quotas: quotactl ENOSYS"), so a test can say what
# it did not prove.
#
# undecided_bits TRIALS MASK: the bits of MASK that TRIALS leaves undecided
# (untried, or with no line), one a line with the trial's reason; returns 1
# if there is any. A trial program that decides nothing passes hold_word; a
# test gives each volume the bits its trials must decide.
#
# name_length_trial DIR N: whether N is the longest name of DIR's volume, as
# the kernel has it: a name of N letters made and one of N + 1 refused as too
# long (ENAMETOOLONG), in a scratch directory of DIR, removed after; on a
# volume that cannot be written, the two looked up in DIR/.vr-fixture/names
# (try-abilities --fixture makes the longest its tree's volume takes): the
# first found, the second refused as too long. Prints what it saw; returns 0
# where N holds, 1 where the kernel says otherwise, 2 where it cannot tell.

# The bits the program may set; every other bit stays clear.
abilities_answered=$((0x00000001 | 0x00000002 | 0x00000004 | 0x00000008 | 0x00000010 |
  0x00000020 | 0x00000040 | 0x00000400 | 0x00008000 | 0x00020000 | 0x00080000 | 0x00400000 |
  0x00800000 | 0x01000000 | 0x04000000 | 0x08000000 | 0x20000000))

hold_word() {
  _hw_hex=${1#0[xX]}
  case $_hw_hex in
  "" | *[!0-9A-Fa-f]*)
    printf "flag word '%s' is not hexadecimal\n" "$1"
    return 1
    ;;
  esac
  _hw_word=$((0x$_hw_hex))
  _hw_unheld=$((${3:-0}))
  _hw_bad=0
  _hw_summary=""
  _hw_proved=0
  _hw_refuted=0
  while IFS= read -r _hw_line; do
    case $_hw_line in
    "proved "*)
      _hw_summary=$_hw_line
      continue
      ;;
    0x[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]" "*) ;;
    *) continue ;;
    esac
    _hw_bit=${_hw_line%% *}
    _hw_rest=${_hw_line#* }
    _hw_verdict=${_hw_rest%% *}
    _hw_why=${_hw_rest#* }
    _hw_value=$(($_hw_bit))
    case $_hw_verdict in
    yes)
      _hw_proved=$((_hw_proved | _hw_value))
      if [ $((_hw_word & _hw_value)) = 0 ] && [ $((_hw_unheld & _hw_value)) = 0 ]; then
        printf '%s clear, but trial said yes: %s\n' "$_hw_bit" "$_hw_why"
        _hw_bad=1
      fi
      ;;
    no)
      _hw_refuted=$((_hw_refuted | _hw_value))
      if [ $((_hw_word & _hw_value)) != 0 ]; then
        printf '%s set, but trial said no: %s\n' "$_hw_bit" "$_hw_why"
        _hw_bad=1
      fi
      ;;
    untried) ;;
    *)
      printf 'a trial line with no verdict: %s\n' "$_hw_line"
      _hw_bad=1
      ;;
    esac
  done <<EOF
$2
EOF
  # A trial program that stopped short has proved nothing it did not print.
  if [ -z "$_hw_summary" ]; then
    echo "the trials have no summary line: they did not finish"
    _hw_bad=1
  elif [ "$_hw_summary" != "$(printf 'proved 0x%08X refuted 0x%08X' "$_hw_proved" "$_hw_refuted")" ]; then
    printf "the trials' summary (%s) is not their lines'\n" "$_hw_summary"
    _hw_bad=1
  fi
  _hw_bit=1
  while [ "$_hw_bit" -le $((0x80000000)) ]; do
    if [ $((_hw_word & _hw_bit & ~abilities_answered)) != 0 ]; then
      printf '0x%08X set, but no Linux question answers it\n' "$_hw_bit"
      _hw_bad=1
    fi
    _hw_bit=$((_hw_bit * 2))
  done
  return $_hw_bad
}

untried_bits() {
  while IFS= read -r _ub_line; do
    case $_ub_line in
    0x????????" untried "*) printf '%s %s\n' "${_ub_line%% *}" "${_ub_line#* untried }" ;;
    esac
  done <<EOF
$1
EOF
  return 0
}

undecided_bits() {
  _db_bad=0
  _db_bit=1
  while [ "$_db_bit" -le $((0x80000000)) ]; do
    if [ $(($2 & _db_bit)) != 0 ]; then
      _db_hex=$(printf '0x%08X' "$_db_bit")
      _db_line=$(printf '%s\n' "$1" | grep -m 1 "^$_db_hex ")
      case $_db_line in
      "$_db_hex yes "* | "$_db_hex no "*) ;;
      "") printf '%s undecided: no trial line for it\n' "$_db_hex" && _db_bad=1 ;;
      *) printf '%s undecided: %s\n' "$_db_hex" "${_db_line#* untried }" && _db_bad=1 ;;
      esac
    fi
    _db_bit=$((_db_bit * 2))
  done
  return $_db_bad
}

name_length_trial() {
  case $2 in
  "" | *[!0-9]*)
    echo "the length '$2' is no number"
    return 1
    ;;
  esac
  if [ "$2" -lt 1 ] || [ "$2" -gt 4000 ]; then
    echo "the length $2 is no length a name can be tried at"
    return 1
  fi
  _nl_name=$(printf "%${2}s" "" | tr ' ' L)
  if _nl_dir=$(mktemp -d "$1/.vr-length.XXXXXX" 2>/dev/null); then
    _nl_status=0
    if ! name_fits "$_nl_dir" "$2"; then
      echo "a name of $2 bytes refused: ${name_fits_error##*: }"
      _nl_status=1
    elif name_fits "$_nl_dir" $(($2 + 1)); then
      echo "a name of $(($2 + 1)) bytes made"
      _nl_status=1
    elif [ $? = 1 ]; then
      echo "a name of $2 bytes made, one of $(($2 + 1)) refused (ENAMETOOLONG)"
    else
      echo "a name of $(($2 + 1)) bytes refused, but not as too long: ${name_fits_error##*: }"
      _nl_status=2
    fi
    rm -rf "$_nl_dir"
    return $_nl_status
  fi
  _nl_names=$1/.vr-fixture/names
  if [ ! -d "$_nl_names" ]; then
    echo "nothing can be made in $1, and it holds no .vr-fixture/names"
    return 2
  fi
  _nl_out=$(LC_ALL=C ls -d "$_nl_names/${_nl_name}L" 2>&1)
  case $_nl_out in
  *"File name too long") ;;
  *)
    echo "a name of $(($2 + 1)) bytes looked up, not refused as too long: ${_nl_out##*: }"
    return 1
    ;;
  esac
  _nl_out=$(LC_ALL=C ls -d "$_nl_names/$_nl_name" 2>&1)
  case $_nl_out in
  *"File name too long")
    echo "a name of $2 bytes looked up: refused as too long"
    return 1
    ;;
  esac
  if [ -e "$_nl_names/$_nl_name" ]; then
    echo "a name of $2 bytes found, one of $(($2 + 1)) refused (ENAMETOOLONG), on a volume that cannot be written"
    return 0
  fi
  echo "one of $(($2 + 1)) bytes refused (ENAMETOOLONG), but the fixture holds no name of $2 bytes (its longest: $(ls "$_nl_names" | awk '{ print length }' | sort -n | tail -n 1 | grep . || echo none))"
  return 2
}

# merge_trials TRIALS LINES: TRIALS with the line of each bit that LINES
# gives (trials made apart, in the same form) in its place, and the summary
# made again of the lines; TRIALS without a summary stays without one.
merge_trials() {
  _mt_proved=0
  _mt_refuted=0
  _mt_summary=""
  while IFS= read -r _mt_line; do
    case $_mt_line in
    0x????????" "*) ;;
    "proved "*)
      _mt_summary=1
      continue
      ;;
    *)
      printf '%s\n' "$_mt_line"
      continue
      ;;
    esac
    _mt_bit=${_mt_line%% *}
    while IFS= read -r _mt_new; do
      case $_mt_new in "$_mt_bit "*) _mt_line=$_mt_new ;; esac
    done <<EOF
$2
EOF
    case $_mt_line in
    "$_mt_bit yes "*) _mt_proved=$((_mt_proved | _mt_bit)) ;;
    "$_mt_bit no "*) _mt_refuted=$((_mt_refuted | _mt_bit)) ;;
    esac
    printf '%s\n' "$_mt_line"
  done <<EOF
$1
EOF
  [ -z "$_mt_summary" ] || printf 'proved 0x%08X refuted 0x%08X\n' "$_mt_proved" "$_mt_refuted"
}

# name_fits DIR N [lookup]: whether the kernel takes a name of N bytes
# (ASCII letters) in DIR: made and removed again, or only looked up where
# DIR cannot be written. 0: taken; 1: refused as too long (ENAMETOOLONG);
# 2: anything else, with the message in name_fits_error.
name_fits() {
  _nf_name=$(printf "%${2}s" "" | tr ' ' L)
  # The kernel's words, whatever the caller's locale.
  if [ -n "${3:-}" ]; then
    name_fits_error=$(LC_ALL=C ls -d "$1/$_nf_name" 2>&1 >/dev/null)
  else
    name_fits_error=$(LC_ALL=C && export LC_ALL && { : >"$1/$_nf_name"; } 2>&1) && rm -f "$1/$_nf_name"
  fi
  case $name_fits_error in
  "" | *"No such file or directory"*) return 0 ;;
  *"File name too long"*) return 1 ;;
  esac
  return 2
}

# longest_name DIR [lookup]: the longest name the kernel takes in DIR (one
# of N bytes taken, one of N + 1 refused as too long), found by halving
# between 1 and 2048 bytes (a path of 4096 bytes is refused whatever the
# volume); nothing printed and 1 where no bound was found there.
longest_name() {
  name_fits "$1" 1 ${2:+"$2"} || return 1
  _ln_low=1
  _ln_high=2048
  if name_fits "$1" "$_ln_high" ${2:+"$2"}; then
    name_fits_error="a name of $_ln_high bytes taken"
    return 1
  elif [ $? != 1 ]; then
    return 1
  fi
  while [ $((_ln_high - _ln_low)) -gt 1 ]; do
    _ln_middle=$(((_ln_low + _ln_high) / 2))
    if name_fits "$1" "$_ln_middle" ${2:+"$2"}; then
      _ln_low=$_ln_middle
    elif [ $? = 1 ]; then
      _ln_high=$_ln_middle
    else
      return 1
    fi
  done
  echo "$_ln_low"
}
