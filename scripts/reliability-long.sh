#!/usr/bin/env bash
# The whole fault matrix: every phase of an update (connect ... set type) against every fault (no
# answer, garbled answer, ERROR answer, link cut, updater killed), each followed by a clean run on the
# same simulated sensor. The test command runs a subset of it; this runs all 75 pairs, two at a time
# (about 10 minutes on two cores), and prints the measured outcome table.
#
#   scripts/reliability-long.sh [BUILD_DIR]      (default build/, configured and built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --target corvbsl-cli test_reliability
export CORV_BINARY_DIR=$PWD/$dir
rm -rf "$dir/reliability-outcomes"
status=0
pids=()
for shard in 0 1; do
  CORV_RELIABILITY_FULL=1 GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$shard \
    "$dir/tests/test_reliability" --gtest_filter='Phases/FaultMatrix.*' > "$dir/reliability-shard$shard.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
echo "| phase | fault | faulted run | second run | sensor afterwards |"
echo "|---|---|---|---|---|"
cat "$dir"/reliability-outcomes/*.txt | sort
if [ $status -ne 0 ]; then
  echo "some cases failed: see $dir/reliability-shard0.log and $dir/reliability-shard1.log" >&2
fi
exit $status
