#!/usr/bin/env bash
# The main job: installs what is missing and builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
