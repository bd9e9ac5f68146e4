#!/usr/bin/env bash
# Builds the Debian package from build/ (configured and built as needed; the same tree the tests
# use, so after scripts/test.sh nothing is compiled again):
#
#   scripts/package.sh [BUILD_DIR]     -> BUILD_DIR/package/corvbsl_<version>_<arch>.deb
#
# The path of the package is the last line of standard output. Install it with
# `sudo apt install ./build/package/corvbsl_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=${1:-build}

cmake -S . -B "$dir" -G Ninja >/dev/null
# A package of instrumented programs would be no use to anyone.
for option in CORV_SANITIZE CORV_FUZZ; do
  if grep -q "^$option:BOOL=ON" "$dir/CMakeCache.txt"; then
    echo "package.sh: $dir is configured with $option=ON; package from a plain build folder" >&2
    exit 1
  fi
done
targets=$(cmake --build "$dir" --target help)
if ! grep -q '^corvbsl:' <<<"$targets"; then
  echo "package.sh: $dir builds no window program (Qt 6 missing or CORV_BUILD_GUI=OFF)" >&2
  exit 1
fi
cmake --build "$dir" --target corvbsl corvbsl-cli corvsim >/dev/null

rm -f "$dir"/package/corvbsl_*.deb
(cd "$dir" && cpack -G DEB) >&2
package=$(ls "$dir"/package/corvbsl_*.deb)
echo "$package"
