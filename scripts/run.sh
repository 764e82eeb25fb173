#!/usr/bin/env bash
# Builds a release build with its run folder and starts the game: the
# practice server (on loopback, with a few bots) and the client.
#
#   scripts/run.sh              the client hosting a game with bots on its
#                               bundled server (cragmoor --host; CRAGMOOR_BOTS=N
#                               for N bots, default 4)
#   scripts/run.sh --menu       the practice server, and the client on its
#                               server list, where the practice server is listed
#   scripts/run.sh --client     the client alone, on its server list
#
# The client runs in the player's own network, so the server list reaches
# public servers. On the project's development machines, where only loopback
# may be reached, everything runs inside the machine's isolated network
# namespace instead.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
bots=${CRAGMOOR_BOTS:-4}
mode=${1:-}
case "$mode" in
  ""|--menu|--client) ;;
  *) echo "usage: scripts/run.sh [--menu|--client]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
cd build/run

sandbox=
for candidate in "$root/../shared/tools/netsandbox" "$root/../../shared/tools/netsandbox"; do
  if [ -x "$candidate" ]; then sandbox=$candidate; break; fi
done
contained() {
  if [ -n "$sandbox" ]; then "$sandbox" "$@"; else "$@"; fi
}

if [ "$mode" = "--client" ]; then
  contained ./cragmoor; exit $?
fi

if [ -z "$mode" ]; then
  contained ./cragmoor --host --bots "$bots"; exit $?
fi

contained sh -c '
  ./cragmoor-server --no-stdin --bots "$1" --log server.log > server.out 2>&1 &
  server=$!
  until grep -q "^ready port" server.out 2>/dev/null; do
    kill -0 "$server" 2>/dev/null || { cat server.out; exit 1; }
    sleep 0.1
  done
  ./cragmoor
  status=$?
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  exit $status' practice "$bots" "$mode"
