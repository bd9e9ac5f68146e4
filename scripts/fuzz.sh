#!/usr/bin/env bash
# Fuzzes every parser that takes outside input with libFuzzer (clang), each for a bounded time, and
# keeps what it finds small:
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s; targets: titext settings
#                                                          channel sdi loader versionreply)
#
# Builds in build-fuzz/ with clang (CORV_FUZZ=ON: address and undefined-behaviour sanitizers plus
# coverage), runs each fuzz_<target> on a scratch copy of fuzz/corpus/<target>/, then merges the
# scratch corpus back into fuzz/corpus/<target>/ keeping only inputs that add coverage. A crash or
# broken rule stops the script with its input saved as build-fuzz/findings/<target>/crash-*; replay
# it with build-fuzz/fuzz/fuzz_<target> FILE, mend the parser, and add the input to the corpus so
# the test command (tests/fuzz) replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(titext settings channel sdi loader versionreply); fi

cc=$(command -v clang-14 || command -v clang || true)
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cc" ] || [ -z "$cxx" ]; then
  echo "fuzz.sh: clang is needed (Debian: apt-get install clang-14 libclang-rt-14-dev)" >&2
  exit 1
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORV_FUZZ=ON -DCORV_BUILD_GUI=OFF >/dev/null
cmake --build build-fuzz --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  kept=fuzz/corpus/$t
  scratch=build-fuzz/scratch/$t
  findings=build-fuzz/findings/$t
  mkdir -p "$kept" "$findings"
  rm -rf "$scratch" && mkdir -p "$scratch"
  cp -r "$kept"/. "$scratch"/ 2>/dev/null || true
  echo "== fuzz_$t for ${seconds}s"
  if ! build-fuzz/fuzz/fuzz_$t -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$scratch" 2> "build-fuzz/fuzz_$t.log"; then
    echo "fuzz_$t found a fault; see build-fuzz/fuzz_$t.log and $findings/" >&2
    tail -40 "build-fuzz/fuzz_$t.log" >&2
    status=1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added)' "build-fuzz/fuzz_$t.log" || true
  # Keep only what adds coverage: merge the old and the new inputs into an empty folder.
  merged=build-fuzz/merged/$t
  rm -rf "$merged" && mkdir -p "$merged"
  build-fuzz/fuzz/fuzz_$t -merge=1 -max_len=4096 "$merged" "$kept" "$scratch" 2>> "build-fuzz/fuzz_$t.log"
  rm -f "$kept"/*
  cp "$merged"/* "$kept"/
  echo "   corpus kept: $(ls "$kept" | wc -l) inputs, $(du -sk "$kept" | cut -f1) KiB"
done
exit $status
