#!/usr/bin/env bash
# Installs the Debian packages Cragmoor needs to build, run and test.
# Usage: scripts/install-deps.sh [run|test|package|windows]
#   test adds Xvfb, xdotool, clang, ...; package adds what builds and checks the .deb;
#   windows adds the MinGW-w64 cross compilers, meson, zip and Wine (scripts/build-windows.sh)
set -euo pipefail
mode=${1:-run}

pkgs=(build-essential cmake pkg-config git
      libglfw3-dev libepoxy-dev libgl-dev libopenal-dev libenet-dev libdeflate-dev
      liblodepng-dev libstb-dev libinih-dev libsndfile1-dev libasound2-dev nlohmann-json3-dev zlib1g-dev
      fonts-dejavu-core fonts-liberation2 iproute2 util-linux)
if [ "$mode" = test ]; then
  pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-utils libx11-dev
         clang libclang-rt-14-dev libgl1-mesa-dri mesa-utils desktop-file-utils)
fi
if [ "$mode" = windows ]; then
  pkgs+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 meson ninja-build
         zip unzip wine wine64 googletest xvfb xauth xdotool x11-utils libgl1-mesa-dri procps python3)
fi
if [ "$mode" = package ]; then
  pkgs+=(dpkg-dev fakeroot lintian desktop-file-utils xdg-utils xvfb xauth xdotool x11-utils)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# Another install, or a fresh machine's automatic updates, often holds the
# package manager's lock for the first minutes: wait for it (up to
# CRAGMOOR_LOCK_WAIT seconds, 10 minutes by default) instead of failing.
lock_wait=${CRAGMOOR_LOCK_WAIT:-600}
apt_waiting() {
  local waited=0 status log
  log=$(mktemp)
  while :; do
    status=0
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=0 "$@" 2>"$log" || status=$?
    cat "$log" >&2
    if [ "$status" -eq 0 ]; then rm -f "$log"; return 0; fi
    if ! grep -qiE "could not get lock|unable to (acquire|lock)|is another process using it" "$log"; then
      rm -f "$log"; return "$status"
    fi
    if [ "$waited" -ge "$lock_wait" ]; then
      echo "install-deps: the package manager was still busy after ${waited}s (another install holds its lock); try again when it is done" >&2
      rm -f "$log"; return "$status"
    fi
    echo "install-deps: another install holds the package manager's lock; waiting (${waited}s of ${lock_wait}s)" >&2
    sleep 5
    waited=$((waited + 5))
  done
}

echo "installing: ${missing[*]}"
apt_waiting update -qq
apt_waiting install -y -qq --no-install-recommends "${missing[@]}"
