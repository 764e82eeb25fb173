#!/usr/bin/env bash
# The client's memory across map changes: a real client under a private X
# server joins the practice server, which changes the map N times, GAP
# seconds apart; prints the client's resident memory (KiB) at the start and
# after each change. Run it in a network namespace:
#   /work/shared/tools/netsandbox bash scripts/soak-map-changes.sh build-dev/run 50 3
set -euo pipefail
run=$(realpath "$1"); changes=${2:-50}; gap=${3:-3}
work=$(mktemp -d)
cleanup() {
  [ -n "${client:-}" ] && kill "$client" 2>/dev/null || true
  [ -n "${server:-}" ] && { echo quit >&3; } 2>/dev/null || true
  [ -n "${xserver:-}" ] && kill "$xserver" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$run"/. "$work"/
cd "$work"
Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>display >/dev/null 2>&1 & xserver=$!
for _ in $(seq 100); do [ -s display ] && break; sleep 0.1; done
mkfifo control
./cragmoor-server --port 32887 <control >server.out 2>&1 & server=$!
exec 3>control
env DISPLAY=":$(cat display)" ./cragmoor -zek://127.0.0.1:32887 >client.out 2>&1 & client=$!
rss() { awk '/VmRSS/ {print $2}' "/proc/$client/status"; }
sleep 8
echo "start $(rss)"
for i in $(seq "$changes"); do
  echo "map seed $((i + 10))" >&3
  sleep "$gap"
  echo "change $i $(rss)"
done
