#!/usr/bin/env bash
# The real Windows build on Wine where its output cannot be written: standard
# output closed, a full device, a pipe whose reader has gone, and a file past
# the file-size limit. It exits with status 0 in each, as the man page says;
# except that Wine's process is a Linux one, which the kernel ends with
# SIGXFSZ past the limit unless whoever starts Wine ignores that signal
# (nothing in the Windows API sets it): this holds the man page's words on
# that too, so a Wine that behaves otherwise shows here.
#   wine_output.sh WINE EXE
set -u
wine=$1
exe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $1: $2"; exit 1; }
run() { "$wine" "$exe" 2>"$work/err"; }

status=0; run >&- || status=$?
[ "$status" = 0 ] || fail closed "exit status $status"

status=0; run >/dev/full || status=$?
[ "$status" = 0 ] || fail full "exit status $status"

# A pipe with no reader: the one reader, a read-write open, closed before
# the program starts.
mkfifo "$work/fifo"
exec 3<>"$work/fifo" 4>"$work/fifo" 3<&-
status=0; run >&4 || status=$?
exec 4>&-
[ "$status" = 0 ] || fail reader-gone "exit status $status"

limited() { # LIMIT IGNORE: the program under ulimit -f LIMIT, SIGXFSZ ignored or not
  bash -c "$([ "$2" = ignore ] && echo "trap '' XFSZ;") ulimit -f $1; exec \"\$@\"" limited \
    "$wine" "$exe" 2>"$work/err"
}
status=0; limited 0 ignore >"$work/out" || status=$?
[ "$status" = 0 ] || fail limit-0-ignored "exit status $status"
[ ! -s "$work/out" ] || fail limit-0-ignored "wrote past the limit"
# 1,000 bytes there already: 24 more fit under a limit of one block (1,024).
head -c 1000 /dev/zero >"$work/out"
status=0; limited 1 ignore >>"$work/out" || status=$?
[ "$status" = 0 ] || fail limit-1-ignored "exit status $status"
[ "$(wc -c <"$work/out")" -le 1024 ] || fail limit-1-ignored "wrote past the limit"

status=0; limited 0 default >"$work/out" 2>/dev/null || status=$?
if [ "$status" -le 128 ] || [ "$(kill -l "$status")" != XFSZ ]; then
  fail limit-0 "exit status $status, not SIGXFSZ's, as the man page says of Wine"
fi
echo "exit status 0 with standard output closed, full, without a reader and past the" \
  "file-size limit with SIGXFSZ ignored; SIGXFSZ's past it otherwise"
