#!/usr/bin/env bash
# What a ctest run did not test, one line each: every test it skipped, with
# the reason the test printed, and every "skip" line a test that ran printed
# of the cases it left out. A skipped test is not a passed one, and a pass
# with cases left out is only a part.
#   skipped.sh LABEL CTEST_OUTPUT BUILD_DIR
# CTEST_OUTPUT is what ctest printed (it alone names the tests it skipped:
# its log calls them passed); the tests' own words are in the build's log.
set -u
label=$1
console=$2
log=$3/Testing/Temporary/LastTest.log
whole=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Disabled\))$/\1/p' "$console" 2>/dev/null | tr '\n' ' ')
[ -f "$log" ] || { [ -z "$whole" ] || echo "  $label: $whole: skipped (no log of theirs)"; exit 0; }
awk -v label="$label" -v whole="$whole" '
  BEGIN { n = split(whole, names, " "); for (i = 1; i <= n; i++) skipped[names[i]] = 1 }
  /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
  /^Output:$/ { getline; output = 1; first = ""; reason = ""; next }
  /^<end of output>$/ {
    output = 0
    if (name in skipped) {
      print "  " label ": " name " skipped: " (reason != "" ? reason : first != "" ? first : "(it printed no reason)")
      said[name] = 1
    }
    next
  }
  output && first == "" { first = $0 }
  output && tolower($0) ~ /^skip/ {
    if (name in skipped) reason = (reason == "" ? $0 : reason "; " $0)
    else print "  " label ": " name ", in part: " $0
  }
  END { for (name in skipped) if (!(name in said)) print "  " label ": " name " skipped (no output of its own)" }
' "$log"
