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
#   wine_server.sh stop               ends the server and all of the session
# The server and the session's programs keep the descriptors they start with
# for as long as they run, so they get none of the caller's: a test's pipe
# held open would keep its runner waiting.
set -u
watchdog=$WINEPREFIX/.volreport-watchdog
log=$WINEPREFIX/session.log

stop() {
  if [ -f "$watchdog" ]; then
    kill -- -"$(cat "$watchdog")" 2>/dev/null
    rm -f "$watchdog"
  fi
  wineserver --kill 2>/dev/null
  wineserver --wait 2>/dev/null
  return 0
}

case ${1-} in
  start)
    wine=$2
    watched=${3:-$PPID}
    stop
    : >"$log"
    wineserver --persistent </dev/null >>"$log" 2>&1 ||
      { echo "wine_server.sh: wineserver does not start:"; tail -n 20 "$log"; exit 1; }
    # Ended with the process it serves, however that ends (a runner stopped
    # by a signal runs no clean-up of its own). Its own session, so that a
    # signal to the caller's group does not end it first.
    setsid bash -c 'tail --pid="$1" -f /dev/null; rm -f "$2"; wineserver --kill' \
      watchdog "$watched" "$watchdog" </dev/null >>"$log" 2>&1 &
    echo $! >"$watchdog"
    # The session's services start with the first program; they start here.
    "$wine" cmd /c exit </dev/null >>"$log" 2>&1 ||
      { echo "wine_server.sh: Wine does not run a program:"; tail -n 20 "$log"; stop; exit 1; }
    ;;
  stop) stop ;;
  *) echo "usage: wine_server.sh start WINE [PID] | stop" >&2; exit 2 ;;
esac
