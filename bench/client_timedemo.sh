#!/usr/bin/env bash
# The real client's frame cost: a replay of a bot game drawn as fast as the
# machine can (--timedemo) under a private X server, with the main thread's
# processor time per frame read from /proc while it runs.
#
#   record a replay of N bots for S seconds (the client spectating):
#     netsandbox bash bench/client_timedemo.sh record RUN_DIR OUT.demo [N] [S]
#   draw it at W x H, runs of the given run folders interleaved R rounds:
#     bash bench/client_timedemo.sh play OUT.demo WxH R RUN_DIR...
#
# Each play line: the run folder, the timedemo's own line, and
# "cpu_ms_per_frame X" (the main thread's user + system time over the frames).
# The client runs with its shipped config.ini (ambient occlusion on) at the
# given size, V-Sync off.
set -euo pipefail
mode=$1; shift
work=$(mktemp -d)
cleanup() {
  [ -n "${client:-}" ] && kill "$client" 2>/dev/null || true
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true
  [ -n "${xserver:-}" ] && kill "$xserver" 2>/dev/null || true
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
start_x() {
  rm -f "$work/display"
  Xvfb -displayfd 4 -screen 0 1920x1080x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 & xserver=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
}
# A copy of a run folder with the shipped config at W x H.
prepare() { # run_dir dest w h
  rm -rf "$2"; mkdir -p "$2"; cp -r "$1"/. "$2"/
  sed -i -e "s/^xres .*/xres = $3/" -e "s/^yres .*/yres = $4/" -e "s/^vsync .*/vsync = 0/" "$2/config.ini"
}
ticks() { awk '{print $14 + $15}' "/proc/$1/task/$1/stat" 2>/dev/null || true; }

case "$mode" in
record)
  run=$(realpath "$1"); out=$2; bots=${3:-16}; seconds=${4:-60}
  start_x
  prepare "$run" "$work/run" 800 600
  cd "$work/run"
  mkfifo control # the server quits when its console ends: held open until the end
  ./cragmoor-server --port 32887 --bots "$bots" <control >server.out 2>&1 & server=$!
  exec 3>control
  sleep 2
  ./cragmoor --record -zek://127.0.0.1:32887 >client.out 2>&1 & client=$!
  sleep "$seconds"
  kill "$client"; wait "$client" || true; client=
  cd - >/dev/null
  cp "$(ls -t "$work"/run/demos/* | head -1)" "$out"
  echo "recorded $out"
  ;;
play)
  demo=$(realpath "$1"); size=$2; rounds=$3; shift 3
  w=${size%x*}; h=${size#*x}
  hz=$(getconf CLK_TCK)
  for round in $(seq "$rounds"); do
    i=0
    for run in "$@"; do
      i=$((i + 1))
      for attempt in 1 2 3; do
        # A fresh X server each run; a client that never gets its window is
        # stopped after a minute (any run after ten) and the run is made again.
        start_x
        prepare "$(realpath "$run")" "$work/run$i" "$w" "$h"
        (cd "$work/run$i" && exec ./cragmoor --timedemo "$demo" >out.txt 2>&1) & client=$!
        last=0 waited=0
        while kill -0 "$client" 2>/dev/null; do
          t=$(ticks "$client"); [ -n "$t" ] && last=$t
          sleep 0.05
          waited=$((waited + 1))
          if { [ "$waited" -gt 1200 ] && ! grep -q "Renderer:" "$work/run$i/out.txt"; } || [ "$waited" -gt 12000 ]; then
            kill "$client" 2>/dev/null || true
          fi
        done
        wait "$client" || true; client=
        kill "$xserver" 2>/dev/null || true; wait "$xserver" 2>/dev/null || true; xserver=
        grep -q "^timedemo:" "$work/run$i/out.txt" && break
      done
      line=$(grep -h "^timedemo:" "$work/run$i/out.txt" || echo "timedemo: failed")
      frames=$(echo "$line" | awk '{print $2}')
      cpu=$(awk -v t="$last" -v hz="$hz" -v f="${frames:-0}" 'BEGIN { if (f > 0) printf "%.2f", 1000 * t / hz / f; else print "nan" }')
      echo "round $round $run $size $line cpu_ms_per_frame $cpu"
    done
  done
  ;;
*)
  echo "usage: client_timedemo.sh record RUN_DIR OUT [BOTS] [SECONDS] | play DEMO WxH ROUNDS RUN_DIR..." >&2
  exit 2
  ;;
esac
