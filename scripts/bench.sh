#!/usr/bin/env bash
# The update-time benchmark: installs what is missing, builds corvbsl-cli and the device simulator
# (without sanitizers), then runs whole updates of the built-in image against the simulator, with
# the line paced at 9600 baud and without pacing, and prints and writes the figures
# (bench/results/latest.json). Takes about five minutes with the default three runs per mode.
#
#   scripts/bench.sh [--runs N] [--mode paced|unpaced|both|bench|window] [--out FILE]
#
# --mode bench: the factory bench, 1, 4 and 8 paced simulated sensors updated at once by one
# corvbsl-cli (about four minutes with --runs 1; figures in bench/results/bench-latest.json).
# --mode window drives paced updates through the real window instead (offscreen), with and without
# a box held open during the flash write; it builds the window's benchmark driver as well.
#
# Exit status 0 when every target held, 1 when one was missed, 2 and above on a failed run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCORV_SANITIZE=OFF >/dev/null
targets=(corvbsl-cli corvsim)
if [[ " $* " == *" window "* || " $* " == *"--mode=window"* ]]; then targets+=(corvbench-window); fi
cmake --build build --target "${targets[@]}" >/dev/null
exec python3 bench/bench.py --build build "$@"
