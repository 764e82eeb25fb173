#!/usr/bin/env bash
# Runs one benchmark program to its end in its short mode (CRAGMOOR_BENCH_SHORT=1:
# a few repetitions, figures that mean nothing) in the run folder, under a
# private X server, so that a benchmark that hangs or fails shows in the
# test run.
# Usage: bench/smoke.sh RUN_DIR PROGRAM [ARG...]
set -euo pipefail
cd "$1"; shift
export CRAGMOOR_BENCH_SHORT=1
dir=$(mktemp -d)
xvfb=""
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
# Xvfb picks a free display and writes its number; several starting at once
# can race for one, so a failed start is tried again.
for attempt in 1 2 3 4 5; do
  mkfifo "$dir/display.$attempt"
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$dir/display.$attempt" >/dev/null 2>&1 &
  xvfb=$!
  display=""
  read -r -t 60 display <"$dir/display.$attempt" || true
  [ -n "$display" ] && break
  kill "$xvfb" 2>/dev/null || true; xvfb=""
  sleep "$attempt"
done
[ -n "$display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$display
"$@"
