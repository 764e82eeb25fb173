#!/usr/bin/env bash
# Builds the Debian package: a Release build in build-package/, installed
# under /usr by CPack, with its dependencies computed from the libraries the
# programs link. Prints the package's path and lintian's verdict.
# Usage: scripts/package.sh [--check]   (--check also installs the package,
#        tries it as a new player and purges it again: tests/package/check.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CRAGMOOR_JOBS:-$(nproc)}

bash scripts/install-deps.sh package

cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-package -j"$jobs"
rm -f build-package/cragmoor_*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/cragmoor_*.deb)
echo "package: $deb"

if command -v lintian >/dev/null; then
  echo "== lintian"
  # Errors fail the build; warnings and notes are printed.
  lintian --tag-display-limit 0 "$deb" | tee build-package/lintian.txt || true
  if grep -q '^E:' build-package/lintian.txt; then
    echo "lintian reports errors" >&2
    exit 1
  fi
fi

if [ "${1:-}" = --check ]; then
  bash tests/package/check.sh "$deb"
fi
