#!/usr/bin/env bash
# One Wine server for the prefix named by WINEPREFIX, held up while its tests
# run. A server that a client starts leaves as soon as its last client does
# (-p0), and a client that comes just then meets it on its way out ("wine
# client error:0: recvmsg: Connection reset by peer").
#   wine_server.sh start WINE [PID]   ends any server of the prefix, starts one
#                                     that stays, and the session's own
#                                     programs; all of it ends when PID (by
#                                     default this script's parent) does, if
#                                     not stopped before
#   wine_server.sh restart WINE       a fresh server and session in place of
#                                     those started, which end as they would
#   wine_server.sh stop               ends the server and all of the session
# The server and the session's programs keep the descriptors they start with
# for as long as they run, so they get none of the caller's: a test's pipe
# held open would keep its runner waiting.
set -u
watchdog=$WINEPREFIX/.volreport-watchdog
log=$WINEPREFIX/session.log

# The watchdog's process, if it runs.
watchdog_pid() {
  local pid
  pid=$(cat "$watchdog" 2>/dev/null) || return 1
  # Only ours: a watchdog ended otherwise leaves its number to another.
  grep -qaF "$watchdog" "/proc/$pid/cmdline" 2>/dev/null && echo "$pid"
}

end_server() {
  wineserver --kill 2>/dev/null
  wineserver --wait 2>/dev/null
  return 0
}

stop() {
  local pid
  pid=$(watchdog_pid) && kill -- -"$pid" 2>/dev/null
  rm -f "$watchdog"
  end_server
}

# A server that stays, and the session's services, which start with the
# first program: they start here. Says what failed in $failure.
serve() {
  : >"$log"
  if ! wineserver --persistent </dev/null >>"$log" 2>&1; then
    failure="wineserver does not start"
    return 1
  fi
  if ! "$wine" cmd /c exit </dev/null >>"$log" 2>&1; then
    failure="Wine does not run a program"
    return 1
  fi
}

# Ends all first, then says why: once the caller's runner has gone, a word
# to its pipe ends this script.
fail() {
  stop
  echo "wine_server.sh: $1:"
  tail -n 20 "$log"
  exit 1
}

case ${1-} in
  start)
    wine=$2
    watched=${3:-$PPID}
    stop
    # Ended with the process it serves, however that ends (a runner stopped
    # by a signal runs no clean-up of its own). Its own session, so that a
    # signal to the caller's group does not end it first.
    setsid bash -c 'tail --pid="$1" -f /dev/null; rm -f "$2"; wineserver --kill' \
      watchdog "$watched" "$watchdog" </dev/null >/dev/null 2>&1 &
    echo $! >"$watchdog"
    serve || fail "$failure"
    watchdog_pid >/dev/null || fail "the runner it serves has ended"
    ;;
  restart)
    wine=$2
    # Without a watchdog, nothing would end this server: a caller whose
    # runner has gone has nothing to restart.
    watchdog_pid >/dev/null || { echo "wine_server.sh: no server was started to restart"; exit 1; }
    end_server
    serve || fail "$failure"
    watchdog_pid >/dev/null || fail "the runner it serves has ended"
    ;;
  stop) stop ;;
  *) echo "usage: wine_server.sh start WINE [PID] | restart WINE | stop" >&2; exit 2 ;;
esac
