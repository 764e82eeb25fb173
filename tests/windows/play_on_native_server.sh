#!/usr/bin/env bash
# A whole game of cragmoor.exe under Wine on the native practice server: it
# joins through a game link, picks a team and a gun and spawns, walks, turns
# to look at the ground ahead and builds a block there, which the server's
# record shows it took, and takes an F5 screenshot whose HUD is drawn.
#
# Usage: play_on_native_server.sh GAME_FOLDER SERVER_BINARY WORK_FOLDER PORT
# Runs under the caller's X server (DISPLAY), Wine prefix (WINEPREFIX) and
# network namespace. Every wait is on a condition with a generous deadline,
# so a loaded machine makes it slower, never wrong; nothing waits forever.
# Exit 0 when every step passed; otherwise the step that failed is named and
# the logs' tails are printed.
set -uo pipefail
game=$1 server_binary=$2 work=$3 port=$4
here=$(cd "$(dirname "$0")" && pwd)
record=$work/record.jsonl
server_log=$work/native-server.log
server= client=
# shellcheck source=wine_game_steps.sh
source "$(dirname "$0")/wine_game_steps.sh"

fail() {
  echo "  playing on the native practice server: FAILED ($1)"
  echo "  -- the server's record (last lines, positions and turns left out):"
  grep -v 'PacketPositionData\|PacketOrientationData' "$record" 2>/dev/null | tail -n 12 | cut -c1-300
  echo "  -- the server's log:"; tail -n 15 "$server_log"
  echo "  -- the game's log:"; tail -n 30 "$game"/logs/*.log 2>/dev/null
  exit 1
}

record_has() { [ "$(grep -cs -- "$1" "$record")" -ge "${2:-1}" ]; }
# The fields of the last record line naming message $1.
last_fields() { grep -s "\"name\":\"$1\"" "$record" | tail -n 1 | grep -o '"fields":{[^}]*}'; }
field() { sed -n "s/.*\"$1\":\\([-0-9.e]*\\).*/\\1/p" <<<"$2"; }
# True when the last reported position is at least `blocks` from (x, y).
moved_from() {
  local now
  now=$(last_fields PacketPositionData) || return 1
  awk -v x="$(field x "$now")" -v y="$(field y "$now")" -v x0="$1" -v y0="$2" -v d="$3" \
      'BEGIN { exit !((x - x0) ^ 2 + (y - y0) ^ 2 >= d * d) }'
}
# True when the view points down by more than `z` (the world's z grows down).
looking_down() {
  local now
  now=$(last_fields PacketOrientationData) || return 1
  awk -v z="$(field z "$now")" -v min="$1" 'BEGIN { exit !(z > min) }'
}
screenshots() { ls "$game"/screenshots 2>/dev/null | wc -l; }
more_screenshots_than() { [ "$(screenshots)" -gt "$1" ]; }

"$server_binary" --no-stdin --strict --no-http --port "$port" --seed 3 --record "$record" \
  >"$server_log" 2>&1 &
server=$!
wait_for 60 server_logged "ready port" || fail "the server did not start"

rm -rf "$game"/screenshots "$game"/logs
(cd "$game" && exec wine cragmoor.exe "zek://127.0.0.1:$port" >"$work/join.out" 2>&1) &
client=$!
wait_for 180 game_logged "map data was" || fail "no map arrived"
server_logged "runs client .*Cragmoor (Windows)" || fail "the server did not see a Windows client"
window=$(xdo search --onlyvisible --name . | head -n 1)
[ -n "$window" ] || fail "no game window"

# The team menu, then the gun menu: the first team, the rifle. A key that
# came before the menu took input is pressed again.
spawned=0
for _ in 1 2 3; do
  xdo windowfocus --sync "$window"
  sleep 1
  xdo key --delay 80 1; sleep 0.5; xdo key --delay 80 1
  if wait_for 30 record_has '"name":"PacketExistingPlayer"'; then spawned=1; break; fi
done
[ $spawned = 1 ] || fail "the player did not join a team"
wait_for 30 record_has '"name":"PacketPositionData"' || fail "no position after the spawn"
sleep 3 # the world around the spawn meshed and drawn
start=$(last_fields PacketPositionData)
x0=$(field x "$start") y0=$(field y "$start")

# Forward until the server has the player three blocks on.
xdo keydown w
walked=0
wait_for 60 moved_from "$x0" "$y0" 3 && walked=1
xdo keyup w
[ $walked = 1 ] || fail "the player did not walk three blocks from ($x0, $y0)"

# The block in hand, the view turned down at the ground ahead: each move
# puts the pointer below the window's middle, where the game brings it back
# (a move made before it did counts for nothing, never for too much).
xdo key --delay 80 2
wait_for 30 record_has '"name":"PacketSetTool".*"tool":1' || fail "the block was not taken in hand"
turned=0
for _ in $(seq 60); do
  looking_down 0.7 && { turned=1; break; }
  xdo mousemove --window "$window" 400 400
  sleep 0.5
done
[ $turned = 1 ] || fail "the view did not turn down"
sleep 1

# One click builds one block; the server takes it in time.
built=0
for _ in 1 2 3; do
  xdo click 1
  if wait_for 20 record_has '"message":"PacketBlockAction","kind":"block"'; then built=1; break; fi
done
[ $built = 1 ] || fail "no block reached the server"
grep '"message":"PacketBlockAction","kind":"block"' "$record" | grep -vq '"result":"applied"' &&
  fail "the server refused a block"
block=$(last_fields PacketBlockAction)

# F5: the screenshot of the game with its HUD.
sleep 1
before=$(screenshots)
shot=
for _ in 1 2 3; do
  xdo key --delay 80 F5
  if wait_for 20 more_screenshots_than "$before"; then
    sleep 1
    shot=$(ls -t "$game"/screenshots/*.png | head -n 1)
    break
  fi
done
[ -n "$shot" ] || fail "F5 wrote no screenshot"
python3 "$here/check_screenshot.py" --hud "$shot" || fail "the screenshot is no game frame with its HUD"
mkdir -p "$work/shots" && cp "$shot" "$work/shots/playing.png"
grep -q '"event":"kick"' "$record" && fail "the server kicked the player"
kill -0 "$client" 2>/dev/null || fail "the game ended by itself"
echo "  played on the native practice server: joined, spawned at ($x0, $y0), walked, built a block at" \
     "$(sed 's/"fields"://; s/"player":[0-9]*,"action":[0-9]*,//' <<<"$block"), F5 with the HUD"
