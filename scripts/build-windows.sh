#!/usr/bin/env bash
# Cross-builds the Windows game on Debian 12 and packs it:
#   build-windows/cragmoor-<version>-win64.zip
# Steps: the Debian packages (install-deps.sh windows); the native game data
# generator; the libraries from their pinned upstream sources (cached by the
# sums of their archives and of the build files that make them); the client,
# the practice server and the run folder; the zip.
#
# Environment:
#   CRAGMOOR_WIN_DEPS_DIR   the folder of upstream archives (default ../shared/win-deps
#                           beside the checkout when present; else they are downloaded)
#   CRAGMOOR_WIN_DEPS_CACHE where built libraries are kept (default build-windows/deps)
#   CRAGMOOR_WIN_TESTS=1    also build the unit test programs (scripts/test.sh's Wine step)
#   JOBS                    parallel jobs (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
jobs=${JOBS:-4}
started=$(date +%s)

bash scripts/install-deps.sh run
bash scripts/install-deps.sh windows

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The data files are the same on both systems: the native generator makes them.
cmake -S . -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
# The native practice server is the Windows client's peer in the tests.
native_targets=(cragmoor_gamedata)
[ "${CRAGMOOR_WIN_TESTS:-0}" = 1 ] && native_targets+=(cragmoor-server)
cmake --build "$out/native" -j "$jobs" --target "${native_targets[@]}"

# The libraries, once per set of sources and build files.
deps_dir=${CRAGMOOR_WIN_DEPS_DIR:-}
[ -z "$deps_dir" ] && [ -d "$root/../shared/win-deps" ] && deps_dir=$(cd "$root/../shared/win-deps" && pwd)
# A build file missing from the key ends the script rather than leave its
# changes out of it.
key=$( { cat cmake/windows/toolchain-mingw64.cmake cmake/windows/deps/meson-cross.txt.in cmake/windows/deps/CMakeLists.txt \
             cmake/windows/deps/*/CMakeLists.txt && x86_64-w64-mingw32-gcc-posix --version | head -1; } \
       | sha256sum | cut -c1-16)
cache=${CRAGMOOR_WIN_DEPS_CACHE:-$out/deps}/$key
if [ -f "$cache/done" ]; then
  echo "windows libraries: cached in $cache"
else
  deps_started=$(date +%s)
  rm -rf "$cache"
  cmake -S cmake/windows/deps -B "$cache/build" -G Ninja -DCMAKE_INSTALL_PREFIX="$cache/prefix" \
        -DCRAGMOOR_WIN_DEPS_DIR="$deps_dir" >/dev/null
  CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --build "$cache/build" -j "$jobs"
  touch "$cache/done"
  echo "windows libraries: built in $(( $(date +%s) - deps_started )) s into $cache"
fi

tests=OFF
[ "${CRAGMOOR_WIN_TESTS:-0}" = 1 ] && tests=ON
cmake -S . -B "$out/cross" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows/toolchain-mingw64.cmake" \
      -DCRAGMOOR_WIN_DEPS_PREFIX="$cache/prefix" \
      -DCRAGMOOR_GAMEDATA_TOOL="$out/native/tools/gamedata/cragmoor_gamedata" \
      -DCRAGMOOR_WIN_TESTS=$tests >/dev/null
cmake --build "$out/cross" -j "$jobs" --target cragmoor cragmoor-server run_folder
[ "$tests" = ON ] && cmake --build "$out/cross" -j "$jobs" --target windows_tests

# The zip: the programs, the DLLs they load, config.ini, the data, the
# libraries' licences.
version=$(sed -n 's/^project(cragmoor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=cragmoor-$version-win64
stage=$out/stage/$name
run=$out/cross/run
rm -rf "$out/stage" "$out/$name.zip"
mkdir -p "$stage/licenses"
for exe in cragmoor.exe cragmoor-server.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$exe" "$run/$exe"
done
# Exactly the DLLs the programs import that are not the system's own.
for dll in $(x86_64-w64-mingw32-objdump -p "$stage"/*.exe | sed -n 's/^\s*DLL Name: //p' | sort -u); do
  if [ -f "$run/$dll" ]; then cp "$run/$dll" "$stage/"; fi
done
cp "$run/config.ini" "$stage/"
cp -r "$run/kv6" "$run/png" "$run/wav" "$run/fonts" "$stage/"
for src in "$cache"/build/*-prefix/src/*; do
  [ -d "$src" ] || continue
  lib=$(basename "$src")
  case $lib in *-build|*-stamp) continue;; esac
  for f in COPYING LICENSE LICENSE.md LICENSE.txt; do
    [ -f "$src/$f" ] && cp "$src/$f" "$stage/licenses/$lib-$f"
  done
done
(cd "$out/stage" && zip -qr9 "$out/$name.zip" "$name")
echo "$out/$name.zip: $(du -k "$out/$name.zip" | cut -f1) KiB, built in $(( $(date +%s) - started )) s"
