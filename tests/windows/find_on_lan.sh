#!/usr/bin/env bash
# LAN discovery of cragmoor.exe under Wine: the native practice server on a
# LAN port of loopback, the game's browser asking the loopback broadcast
# address (127.255.255.255); the server's answer is listed first, and a click
# on that row joins it.
#
# Usage: find_on_lan.sh GAME_FOLDER SERVER_BINARY WORK_FOLDER
# GAME_FOLDER is a fresh copy of the game: its browser lists the servers
# joined before above the LAN's, and its config.ini is changed here. Runs
# under the caller's X server, Wine prefix and network namespace. Every wait
# is on a condition with a generous deadline. Exit 0 when the game was found and
# joined; otherwise what failed is named and the logs' tails are printed.
set -uo pipefail
game=$1 server_binary=$2 work=$3
port=32887 # a LAN port: discovery asks 32880 to 32889 only
server_log=$work/lan-server.log
server= client=
# shellcheck source=wine_game_steps.sh
source "$(dirname "$0")/wine_game_steps.sh"

fail() {
  echo "  LAN discovery: FAILED ($1)"
  echo "  -- the server's log:"; tail -n 15 "$server_log"
  echo "  -- the game's log:"; tail -n 30 "$game"/logs/*.log 2>/dev/null
  exit 1
}

# No master list (nothing listens on port 1), a name already chosen (no
# welcome prompt over the list), discovery on loopback.
sed -i 's/^name .*/name = Finder/; s/^master_server .*/master_server = 127.0.0.1:1/;
        s/^lan_broadcast .*/lan_broadcast = 127.255.255.255/' "$game/config.ini"
rm -rf "$game"/logs "$game"/screenshots

"$server_binary" --no-stdin --no-http --port $port --name "Native LAN game" >"$server_log" 2>&1 &
server=$!
wait_for 60 server_logged "ready port" || fail "the server did not start"

(cd "$game" && exec wine cragmoor.exe >"$work/lan.out" 2>&1) &
client=$!
wait_for 120 game_logged "Game started" || fail "the game did not start"
wait_for 60 game_logged "Ping thread stopped" || fail "no discovery round ended"
window=$(xdo search --onlyvisible --name . | head -n 1)
[ -n "$window" ] || fail "no game window"

# The LAN row is the first (no server was joined before); a click on it joins. Clicked again while the row
# is not there yet (a later discovery round fills it).
joined=0
for _ in $(seq 6); do
  xdo windowfocus --sync "$window"
  xdo mousemove --window "$window" 300 91
  sleep 0.3
  xdo click 1
  if wait_for 10 game_logged "Connecting to 127.0.0.1 at port $port"; then joined=1; break; fi
done
[ $joined = 1 ] || fail "no LAN row joined the server"
wait_for 120 game_logged "map data was" || fail "the LAN game's map did not arrive"
server_logged "runs client .*Cragmoor (Windows)" || fail "the server did not see the Windows client"
echo "  LAN discovery: the native server found through 127.255.255.255, listed, clicked and joined"
