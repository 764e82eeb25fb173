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
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
