#!/usr/bin/env bash
# The randomized reliability campaign: TRIALS trials drawn from SEED, each a simulated sensor of a
# random type, address, serial number and calibrations, one fault (no answer, late answer, garbled,
# ERROR, repeated answer, link cut, SIGKILL/SIGTERM/SIGHUP/SIGINT of the updater) at a random byte or
# moment of a real corvbsl-cli update, then a clean second run (same or another --sensor-type,
# built-in image or --firmware) and, when that does not finish the update, a third. After every run
# the sensor must be updated with its settings, untouched, or resumable from a settings file the
# output names; exit 0 with wrong settings is never allowed.
#
#   scripts/reliability-random.sh [TRIALS] [SEED] [FIRST]   run TRIALS trials (default 200) of SEED
#                                                           (default: the date as YYYYMMDD), from
#                                                           trial index FIRST (default 0)
#   scripts/reliability-random.sh --replay SEED INDEX       run one trial again, with its transcript
#
# Environment: BUILD_DIR (default build), PARALLEL (trials at once, default 10). The trials mostly
# wait on the line, so ten at a time suit two cores; 1,000 take about 25 minutes.
# Each trial's outcome (and, for a broken one, its whole transcript) goes to
# BUILD_DIR/random-outcomes/SEED-INDEX.txt; a broken trial's data folder is kept and named.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
parallel=${PARALLEL:-10}
if [ "${1:-}" = "--replay" ]; then
  [ $# -eq 3 ] || { echo "usage: $0 --replay SEED INDEX" >&2; exit 2; }
  trials=1 seed=$2 first=$3 parallel=1
else
  trials=${1:-200} seed=${2:-$(date +%Y%m%d)} first=${3:-0}
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCORV_BUILD_GUI=OFF >/dev/null
fi
cmake --build "$dir" --target corvbsl-cli test_reliability >/dev/null
export CORV_BINARY_DIR=$PWD/$dir
for f in $(seq "$first" $((first + trials - 1))); do rm -f "$dir/random-outcomes/$seed-$f.txt"; done
log="$dir/reliability-random-$seed.log"
status=0
CORV_RANDOM_SEED=$seed CORV_RANDOM_TRIALS=$trials CORV_RANDOM_FIRST=$first CORV_RANDOM_PARALLEL=$parallel \
  "$dir/tests/test_reliability" --gtest_filter='RandomCampaign.EveryTrialKeepsTheSensorsSettings' > "$log" 2>&1 || status=1
echo "| trial | type | fault | struck at | first run | second run | third run | invariant |"
echo "|---|---|---|---|---|---|---|---|"
grep '^TRIAL ' "$log" | sed 's/^TRIAL //' | sort -t: -k2 -n
held=$(grep -c '| holds |$' "$log" || true)
broken=$(grep -c '| BROKEN |$' "$log" || true)
echo
echo "seed $seed: $held held, $broken broken (log: $log)"
if [ "${1:-}" = "--replay" ]; then
  cat "$dir/random-outcomes/$seed-$first.txt" 2>/dev/null || true
fi
if [ "$broken" -gt 0 ]; then
  echo "broken trials (replay each with the command shown):"
  grep -A2 'broke the invariant' "$log" | grep -E 'broke the invariant|^replay:' | sed 's/^.*: trial /trial /'
fi
exit $status
