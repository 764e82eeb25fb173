# Shared by the scripts that play cragmoor.exe under Wine (sourced, not run).
# The caller sets game (the game's folder) and server_log, and keeps the
# process ids of what it starts in client and server; they are ended on exit.

finish() {
  [ -n "$client" ] && kill "$client" 2>/dev/null && wait "$client" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  return 0
}
trap finish EXIT

# Polls `condition ARGS...` every quarter second for up to `seconds`.
wait_for() {
  local seconds=$1; shift
  local tries=$((seconds * 4))
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.25
  done
  return 1
}
game_logged() { grep -qs "$1" "$game"/logs/*.log; }
server_logged() { grep -qs "$1" "$server_log"; }
# Under load xdotool can wait on the X server: never for ever.
xdo() { timeout 20 xdotool "$@"; }
