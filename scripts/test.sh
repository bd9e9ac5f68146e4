#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds the Debian package from the
# same tree and checks it (scripts/check-package.sh); then builds the sanitizer configuration and
# runs the unit tests in it. Exit status 0 only when everything passed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

scripts/build.sh build
(cd build && ctest -j "$jobs" --output-on-failure --no-tests=error --timeout 900)
scripts/check-package.sh build

scripts/build.sh build-asan -DCORV_SANITIZE=ON -DCORV_BUILD_GUI=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -j "$jobs" -L unit --output-on-failure --no-tests=error --timeout 900)
