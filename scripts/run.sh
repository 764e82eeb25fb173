#!/usr/bin/env bash
# Builds a release build with its run folder and starts the client from it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"

cd build/run
exec ./cragmoor "$@"
