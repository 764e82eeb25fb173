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
# Everything runs inside the isolated network namespace of the machine's
# tools (../shared/tools/netsandbox beside the clone), where only loopback
# can be reached. Without it the script refuses to start: set
# CRAGMOOR_HOST_NETWORK=1 to play on the host's own network instead (the
# server list then reaches public servers).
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

# Decided before anything is built: a clone without the sandbox must not
# quietly go on in the host's network.
sandbox=
for candidate in "$root/../shared/tools/netsandbox" "$root/../../shared/tools/netsandbox"; do
  if [ -x "$candidate" ]; then sandbox=$candidate; break; fi
done
if [ -z "$sandbox" ] && [ "${CRAGMOOR_HOST_NETWORK:-0}" != 1 ]; then
  echo "scripts/run.sh: no network sandbox found ($root/../shared/tools/netsandbox is missing)," >&2
  echo "so the game would run on this machine's own network. Not starting." >&2
  echo "To play on the host network anyway: CRAGMOOR_HOST_NETWORK=1 scripts/run.sh $mode" >&2
  exit 3
fi

bash scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
cd build/run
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
