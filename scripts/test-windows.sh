#!/usr/bin/env bash
# The Windows build's tests, under Wine on this Debian machine: the unit test
# programs cross-built, then the zip unpacked into a fresh folder whose name
# has a space and a non-ASCII character, the game started from there, and an
# F5 screenshot read back; the game hosting its own server; a game played on
# the native practice server; LAN discovery on loopback. Everything runs in a network namespace of its own
# with only loopback, with a private X server and a fresh Wine prefix.
# Usage: scripts/test-windows.sh          (builds with scripts/build-windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ -z "${CRAGMOOR_IN_SANDBOX:-}" ]; then
  CRAGMOOR_WIN_TESTS=1 JOBS=${JOBS:-$(nproc)} bash scripts/build-windows.sh
  export CRAGMOOR_IN_SANDBOX=1
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' sandbox bash "$0" "$@"
  else
    exec unshare --map-root-user --net -- sh -c 'ip link set lo up && exec "$@"' sandbox bash "$0" "$@"
  fi
fi

work=$(mktemp -d /tmp/cragmoor-windows-test.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server: the first free display number from 90.
display=90
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
wineboot -i >/dev/null 2>&1 || true

failed=0
echo "== Windows unit tests under Wine"
tests=$root/build-windows/cross/windows-tests
folder="$work/run folder ü"
mkdir -p "$folder"
# Cases that need a process of their own (CTest gives every case one on
# Linux; here a program's cases share one): run apart from the rest.
declare -A alone=([test_hud_chat]="ChatLog.AFloodOfLinesLogsAFewASecond"
                  [test_network_map]="MapTransfer.AnnouncedChecksumFindsTheCacheFile")
# Death tests, and the exit tests that work as they do, run on Linux only:
# under Wine each starts the whole program again as its child, which now and
# then never returns (seen with test_chunk's).
# The LAN cases whose answers come from further loopback addresses
# (127.0.3.k, 127.1.x.y) sharing a LAN port: under Wine those answers never
# reach the client's LAN socket, while the LAN cases answered from 127.0.0.1
# after the broadcast to 127.255.255.255 pass.
declare -A linux_only=([test_core]="File.LoadOfMissingFileIsFatal"
                       [test_ping]="PingTest.LanAnswersAreReadEightAPassAndOnlyFromLanPorts:PingTest.AtMost256LanServersAreTakenPerRun")

# Runs one test program (with a gtest filter) in the awkward folder.
run_test() {
  (cd "$folder" && timeout 300 wine "$1.exe" --gtest_brief=1 --gtest_filter="$2" </dev/null >>"$work/$1.log" 2>&1)
}

while read -r name; do
  cp "$tests"/*.dll "$folder/" 2>/dev/null || true
  cp "$tests/$name.exe" "$folder/"
  ok=1
  skipped="*DeathTest*${linux_only[$name]:+:${linux_only[$name]}}"
  if [ -n "${alone[$name]:-}" ]; then
    run_test "$name" "-${alone[$name]}:$skipped" || ok=0
    for case in ${alone[$name]//:/ }; do run_test "$name" "$case" || ok=0; done
  else
    run_test "$name" "-$skipped" || ok=0
  fi
  if [ $ok = 1 ]; then
    echo "  $name: passed ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$work/$name.log" | paste -sd+))"
  else
    echo "  $name: FAILED"; tail -n 40 "$work/$name.log"; failed=1
  fi
done <"$tests/tests.txt"

echo "== the zip, unpacked into a folder with a space and a non-ASCII name"
zip=$(ls "$root"/build-windows/cragmoor-*-win64.zip)
place="$work/Games ü/unpacked here"
mkdir -p "$place"
unzip -q "$zip" -d "$place"
game=$(ls -d "$place"/cragmoor-*-win64)

# Waits (up to a minute) for a log line in the game's log; true when seen.
wait_log() {
  for _ in $(seq 240); do
    grep -qs "$1" "$game"/logs/*.log && return 0
    sleep 0.25
  done
  return 1
}

# F5 into the game's window; the screenshot's path, once it is written.
screenshot() {
  local before window
  before=$(ls "$game"/screenshots 2>/dev/null | wc -l)
  window=$(xdotool search --onlyvisible --name . | head -1)
  xdotool windowfocus --sync "$window" mousemove --window "$window" 100 100
  sleep 1
  xdotool key --delay 50 F5
  for _ in $(seq 40); do
    [ "$(ls "$game"/screenshots 2>/dev/null | wc -l)" -gt "$before" ] && break
    sleep 0.25
  done
  sleep 1
  ls -t "$game"/screenshots/*.png 2>/dev/null | head -1
}

servers() { pgrep -fc 'cragmoor-server\.exe' || true; }

# The menu: started from the unpacked folder, its log and screenshot there.
(cd "$game" && exec wine cragmoor.exe >"$work/client.out" 2>&1) &
client=$!
shot=
wait_log "Game started" && sleep 3 && shot=$(screenshot)
kill "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true
if [ -n "$shot" ] && python3 "$root/tests/windows/check_screenshot.py" "$shot"; then
  echo "  the game started from the unpacked folder, wrote its log and an F5 screenshot there"
else
  echo "  the game from the zip: FAILED"; tail -n 30 "$game"/logs/*.log 2>/dev/null; failed=1
fi

# --host --bots 2: the client starts cragmoor-server.exe as its child, joins
# it, and when the client is ended (killed, as a crash would) the server goes
# with it.
rm -rf "$game"/screenshots/*
(cd "$game" && exec wine cragmoor.exe --host --bots 2 >"$work/host.out" 2>&1) &
client=$!
shot=
running=0
if wait_log "The game server is ready" && wait_log "World ready"; then
  sleep 2
  shot=$(screenshot)
  running=$(servers)
fi
kill -9 "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true
left=1
for _ in $(seq 40); do
  left=$(servers)
  [ "$left" -eq 0 ] && break
  sleep 0.25
done
if [ -n "$shot" ] && python3 "$root/tests/windows/check_screenshot.py" "$shot" && [ "$running" -eq 1 ] && [ "$left" -eq 0 ]; then
  echo "  --host --bots 2: the child server served the game, and ended with the client"
else
  echo "  --host --bots 2: FAILED (servers while playing: $running, after the client ended: $left)"
  tail -n 30 "$game"/logs/*.log 2>/dev/null; failed=1
fi

# --register-links: the zek:// handler under the user's own classes key.
(cd "$game" && wine cragmoor.exe --register-links >"$work/register.out" 2>&1) || true
if wine reg query 'HKCU\Software\Classes\zek\shell\open\command' 2>/dev/null | tr -d '\r' |
   grep -q 'unpacked here\\cragmoor-.*-win64\\cragmoor.exe" "%1"'; then
  echo "  --register-links: zek:// links open the unpacked cragmoor.exe"
else
  echo "  --register-links: FAILED"; cat "$work/register.out"; failed=1
fi

# The native practice server on loopback, joined by cragmoor.exe through a
# game link: spawned, walked, a block built that the server took, an F5
# screenshot with the HUD (tests/windows/play_on_native_server.sh).
mkdir -p "$work/play"
bash "$root/tests/windows/play_on_native_server.sh" "$game" "$root/build-windows/native/run/cragmoor-server" \
  "$work/play" 32886 || failed=1

# LAN discovery through the loopback broadcast address: the native server
# listed and joined (tests/windows/find_on_lan.sh), by a fresh copy of the
# game, whose list holds no servers joined before.
mkdir -p "$work/lan/fresh"
unzip -q "$zip" -d "$work/lan/fresh"
bash "$root/tests/windows/find_on_lan.sh" "$(ls -d "$work"/lan/fresh/cragmoor-*-win64)" \
  "$root/build-windows/native/run/cragmoor-server" "$work/lan" || failed=1
wineserver -k 2>/dev/null || true
exit $failed
