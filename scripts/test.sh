#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every fuzz target briefly, then every test, all inside an isolated
# network namespace where only loopback exists. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
fuzz_seconds=${CRAGMOOR_FUZZ_SECONDS:-20}

bash scripts/install-deps.sh test

echo "== building the tests (ASan + UBSan)"
cmake -S . -B build-test -DCRAGMOOR_TESTS=ON -DCRAGMOOR_BENCH=ON -DCRAGMOOR_SANITIZE=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j"$jobs"

echo "== building the fuzz targets (clang, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCRAGMOOR_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for source in tests/fuzz/fuzz_*.cpp; do
  [ -e "$source" ] || continue
  targets+=("$(basename "$source" .cpp)")
done
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build build-fuzz -j"$jobs" --target "${targets[@]}"
fi

# Everything that follows may open sockets: run it where only loopback exists.
isolated() {
  if [ "$(id -u)" -eq 0 ]; then
    unshare --net -- sh -c 'ip link set lo up && exec "$@"' isolated "$@"
  else
    unshare --map-root-user --net -- sh -c 'ip link set lo up && exec "$@"' isolated "$@"
  fi
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

available=$(cmake --build build-fuzz --target help 2>/dev/null || true)
for target in "${targets[@]}"; do
  corpus=$root/build-fuzz/corpus/$target
  mkdir -p "$corpus"
  # A target's seed corpus, when the build knows how to write one.
  if grep -qw "${target}_corpus" <<<"$available"; then
    cmake --build build-fuzz --target "${target}_corpus" >/dev/null
  fi
  # ... or a seed script beside the target (tests/fuzz/<name>.seed.sh DIR).
  if [ -f "tests/fuzz/${target#fuzz_}.seed.sh" ]; then
    bash "tests/fuzz/${target#fuzz_}.seed.sh" "$corpus"
  fi
  echo "== fuzzing $target for ${fuzz_seconds}s"
  isolated "build-fuzz/tests/fuzz/$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=4096 \
           -print_final_stats=1 "$corpus" 2>"build-fuzz/$target.log" || {
    tail -n 60 "build-fuzz/$target.log"; echo "fuzz target $target failed"; exit 1; }
  grep -E "^stat::number_of_executed_units" "build-fuzz/$target.log" || true
done

# A failing test does not skip the ThreadSanitizer step: both are run and
# both reported, and either failing fails the run.
echo "== running the tests"
ctest_status=0
isolated ctest --test-dir build-test --output-on-failure -j"$jobs" --timeout 600 || ctest_status=$?

# The chunk workers share the map and a snapshot of it with the main thread,
# and the exit path stops them: their tests again under ThreadSanitizer, and
# the connection's, whose keepalive thread shares the client host.
echo "== chunk worker and connection tests (ThreadSanitizer)"
tsan_status=0
{
  cmake -S . -B build-tsan -DCRAGMOOR_TESTS=ON -DCRAGMOOR_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null &&
  cmake --build build-tsan -j"$jobs" --target test_chunk test_network_connect &&
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_chunk --gtest_filter='ChunkWorkers*' &&
  # The keepalive thread services the connection beside the main thread.
  TSAN_OPTIONS=halt_on_error=1 isolated build-tsan/tests/test_network_connect --gtest_filter='Connect*'
} || tsan_status=$?

# The Windows build: cross-built with MinGW-w64, its unit tests and the zip
# tried under Wine, in a namespace, X server and Wine prefix of its own.
echo "== the Windows build (Wine)"
windows_status=0
bash scripts/test-windows.sh || windows_status=$?

# The Debian package: built, checked by lintian, installed, tried as a new
# player and purged. It installs system-wide, so only where that is allowed.
package_status=0
if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
  echo "== the Debian package"
  bash scripts/package.sh --check || package_status=$?
else
  echo "== the Debian package: skipped (needs root or sudo without a password)"
fi

echo "== results"
[ "$ctest_status" -eq 0 ] && echo "tests: passed" || echo "tests: FAILED (ctest exit status $ctest_status)"
[ "$tsan_status" -eq 0 ] && echo "ThreadSanitizer: passed" || echo "ThreadSanitizer: FAILED (exit status $tsan_status)"
[ "$package_status" -eq 0 ] && echo "package: passed" || echo "package: FAILED (exit status $package_status)"
[ "$windows_status" -eq 0 ] && echo "Windows (Wine): passed" || echo "Windows (Wine): FAILED (exit status $windows_status)"
[ "$ctest_status" -eq 0 ] && [ "$tsan_status" -eq 0 ] && [ "$package_status" -eq 0 ] && [ "$windows_status" -eq 0 ]
