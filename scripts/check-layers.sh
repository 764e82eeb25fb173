#!/usr/bin/env bash
# Keeps the client's layers honest (README.md, "The client's layers").
#  - No source under src/ includes with "../", and a layer's files include
#    only headers of the layers it may use (includes are rooted at src/).
#  - Each layer's archive, linked with only the archives of the layers it may
#    use, leaves no symbol unresolved that a higher layer defines: a lower
#    layer calling up fails here even when every include looks clean.
#  - The layers of rules draw nothing: their files include no GL header and
#    their archives call no GL function (the drawing is render's and the
#    scene's).
#  - base and game call no window system; cragmoor-server (built on base
#    and world) and the test programs of the rules (tests/base, world, net,
#    audio and game) load no window, X or GL library.
# Usage: scripts/check-layers.sh BUILD_DIR   (the archives of a finished build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: check-layers.sh BUILD_DIR}

# layer: the layers it may use. Keep in step with README.md and CMakeLists.txt.
declare -A may=(
  [base]=""
  [platform]="base"
  [world]="base"
  [net]="base world"
  [audio]="base"
  [render]="base world"
  [game]="base world net audio"
  [scene]="base platform world net audio render game"
  [ui]="base platform world net audio render game scene"
)
layers=(base platform world net audio render game scene ui)
# Layers that make no GL call of their own.
gl_free=(base world net audio game)
status=0

for layer in "${layers[@]}"; do
  allowed=" $layer ${may[$layer]} "
  while IFS= read -r line; do
    file=${line%%:*}
    header=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
    if [[ $header == ../* ]]; then
      echo "$file: includes \"$header\": includes are rooted at src/"; status=1; continue
    fi
    top=${header%%/*}
    if [[ -n ${may[$top]+x} || $top == main.h ]] && [[ $allowed != *" $top "* ]]; then
      echo "$file: includes \"$header\": $layer may use only:${may[$layer]:- nothing of ours}"; status=1
    fi
  done < <(grep -rHn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "src/$layer" | cut -d: -f1,3-)
done

archive() { find "$build" -name "libcragmoor_$1.a" -print -quit; }
defined() { nm -g --defined-only "$1" 2>/dev/null | awk 'NF >= 3 && $2 != "U" {print $3}' | sort -u; }
undefined() { nm -g -u "$1" 2>/dev/null | awk '$1 == "U" {print $2} NF == 1 && $1 != "" && $1 !~ /:$/ {print $1}' | sort -u; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for layer in "${layers[@]}"; do
  a=$(archive "$layer")
  [ -n "$a" ] || { echo "no archive for layer $layer under $build"; exit 1; }
  defined "$a" > "$tmp/$layer.def"
done
for layer in "${layers[@]}"; do
  cat "$tmp/$layer.def" $(for l in ${may[$layer]}; do echo "$tmp/$l.def"; done) | sort -u > "$tmp/ok"
  undefined "$(archive "$layer")" | comm -23 - "$tmp/ok" > "$tmp/missing"
  for other in "${layers[@]}"; do
    [[ " $layer ${may[$layer]} " == *" $other "* ]] && continue
    comm -12 "$tmp/missing" "$tmp/$other.def" | while IFS= read -r sym; do
      echo "layer $layer calls $(c++filt <<<"$sym") from layer $other"
    done > "$tmp/up"
    if [ -s "$tmp/up" ]; then cat "$tmp/up"; status=1; fi
  done
done
for layer in "${gl_free[@]}"; do
  if grep -rHn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(GL|epoxy)/' "src/$layer"; then
    echo "layer $layer includes a GL header: its drawing belongs to render or the scene"; status=1
  fi
  { undefined "$(archive "$layer")" | grep -E '^(gl[A-Z]|epoxy_gl[A-Z]|__glew|glew[A-Z])' || true; } | while IFS= read -r sym; do
    echo "layer $layer calls GL: $sym"
  done > "$tmp/gl"
  if [ -s "$tmp/gl" ]; then cat "$tmp/gl"; status=1; fi
done

# base is the ground floor of the headless practice server too, and the
# game's rules are tested without a window: neither calls the window system,
# and the server loads no window, X or GL library.
# (The symbols are read whole before they are searched: under pipefail a
# grep -q that stops early fails the pipe it ends.)
for layer in base game; do
  calls=$( { nm -u "$(archive $layer)" 2>/dev/null || true; } | grep -E ' (glfw|glew|epoxy_|gl[A-Z]|X[A-Z])' | sort -u || true)
  if [ -n "$calls" ]; then
    echo "layer $layer calls the window system:"; echo "$calls"; status=1
  fi
done
window_libraries='lib(glfw|GLEW|epoxy|GL|GLX|EGL|OpenGL|X11|xcb|Xext|wayland-client)\.so'
server=$(find "$build" -name cragmoor-server -type f -perm -u+x -print -quit)
if [ -z "$server" ]; then
  echo "no cragmoor-server under $build"; status=1
elif loaded=$(ldd "$server" | grep -E "$window_libraries"); then
  echo "cragmoor-server loads a window library:"; echo "$loaded"; status=1
fi
# The rules' test programs link the layers they test and nothing that
# draws: no render, platform or GL library in the program. (The test
# support library talks to its own X server, so X itself is not refused.)
drawing_libraries='lib(glfw|GLEW|epoxy|GL|GLX|EGL|OpenGL)\.so'
tested=0
for folder in base world net audio game; do
  for source in tests/$folder/test_*.cpp; do
    [ -e "$source" ] || continue
    name=$(basename "$source" .cpp)
    program=$(find "$build" -path "*/tests/$name" -type f -perm -u+x -print -quit)
    [ -n "$program" ] || continue # a build without the tests
    tested=$((tested + 1))
    if loaded=$(ldd "$program" | grep -E "$drawing_libraries"); then
      echo "$name (tests/$folder) loads a drawing library:"; echo "$loaded"; status=1
    fi
    calls=$( { nm -u "$program" 2>/dev/null || true; } | grep -E ' (glfw|epoxy_|gl[A-Z])' | sort -u || true)
    if [ -n "$calls" ]; then
      echo "$name (tests/$folder) calls GL or the window system:"; head -5 <<<"$calls"; status=1
    fi
  done
done

[ "$status" -eq 0 ] && echo "layers: every include and every archive stays within its layer's uses; ${gl_free[*]} call no GL; base, game and the server need no window system; $tested test programs of the rules load no drawing library"
exit "$status"
