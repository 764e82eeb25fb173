#!/usr/bin/env bash
# Builds a release build with its run folder and starts the game: the
# practice server with a few bots and the client joined to it, both inside a
# fresh network namespace where only loopback exists.
#
#   scripts/run.sh              practice game (CRAGMOOR_BOTS=N for N bots, default 4)
#   scripts/run.sh --menu       the client alone, on its server list
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bots=${CRAGMOOR_BOTS:-4}

bash scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
cd build/run

isolated() {
  if [ "$(id -u)" -eq 0 ]; then
    unshare --net -- sh -c 'ip link set lo up && exec "$@"' isolated "$@"
  else
    unshare --map-root-user --net -- sh -c 'ip link set lo up && exec "$@"' isolated "$@"
  fi
}

if [ "${1:-}" = "--menu" ]; then
  isolated ./cragmoor; exit $?
fi

isolated sh -c '
  ./cragmoor-server --no-stdin --bots "$1" --log server.log > server.out 2>&1 &
  server=$!
  until grep -q "^ready port" server.out 2>/dev/null; do
    kill -0 "$server" 2>/dev/null || { cat server.out; exit 1; }
    sleep 0.1
  done
  ./cragmoor -zek://127.0.0.1:32887
  status=$?
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  exit $status' practice "$bots"
