#!/bin/sh
# A long fuzz run of plugMain: fuzzes the sanitizer build's target for SECONDS, growing the
# corpus in build/fuzz-corpus from the seeds, then replays that corpus in a coverage build
# and reports the executions, the time and the share of the plug-in's lines reached.
# Usage: scripts/fuzz.sh SECONDS   (a fault stops the run; its input is kept in build/fuzz-artifacts)
set -eu
seconds=${1:?usage: scripts/fuzz.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/gl-env.sh

scripts/install-deps.sh
export CC=clang-14 CXX=clang++-14
build=${QELI_FUZZ_BUILD:-build/sanitize-clang}  # the sanitizer build scripts/test.sh makes
cmake -S . -B "$build" -G Ninja -DQELI_SANITIZE=ON -DQELI_FUZZ=ON -DQELI_BUILD_WINDOWS=OFF -DQELI_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target plugmain_fuzzer
cmake -S . -B build/fuzz-coverage -G Ninja -DQELI_FUZZ_COVERAGE=ON -DQELI_BUILD_WINDOWS=OFF -DQELI_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/fuzz-coverage --target plugmain_fuzzer

# Each sequence instantiates afresh; Mesa's shader cache makes that cheap (same programs).
export MESA_SHADER_CACHE_DISABLE=false MESA_SHADER_CACHE_DIR="$root/build/fuzz-shader-cache"
corpus=build/fuzz-corpus
mkdir -p "$corpus" build/fuzz-artifacts
log=build/fuzz.log
# The per-input time-out fits the slowest sequence the target can make: four
# instantiations (its bound), each of which, with no other instance alive, compiles and
# warms up every program afresh. One took 46 s under the sanitizers on a loaded machine,
# and 137 to 193 s (64x8 and 4096x7) without them but with no shader cache, on two cores
# shared by six builds: 600 s lets such a sequence finish, and still stops a hang.
status=0
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  "$build"/plugmain_fuzzer -max_total_time="$seconds" -max_len=512 -timeout=600 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix=build/fuzz-artifacts/ "$corpus" tests/fuzz/seeds >"$log" 2>&1 || status=$?

# Line coverage of the plug-in's own code over everything the run kept, seeds included.
profiles=build/fuzz-coverage/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
LLVM_PROFILE_FILE="$profiles/%p.profraw" build/fuzz-coverage/plugmain_fuzzer -runs=0 "$corpus" tests/fuzz/seeds \
  >build/fuzz-coverage/replay.log 2>&1
llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o build/fuzz-coverage/corpus.profdata
llvm-cov-14 report build/fuzz-coverage/plugmain_fuzzer -instr-profile=build/fuzz-coverage/corpus.profdata \
  ffgl fx fields debris shaders effects perf platform host >build/fuzz-coverage/report.txt
llvm-cov-14 export -summary-only build/fuzz-coverage/plugmain_fuzzer \
  -instr-profile=build/fuzz-coverage/corpus.profdata ffgl fx fields debris shaders effects perf platform host \
  >build/fuzz-coverage/summary.json

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
units=$(find "$corpus" -type f | wc -l)
echo "fuzz run: ${seconds} s, ${runs:-?} executions (${rate:-?} a second), corpus ${units} inputs"
python3 -c 'import json, sys
lines = json.load(open(sys.argv[1]))["data"][0]["totals"]["lines"]
print("plug-in line coverage: %d of %d lines, %.1f %%" % (lines["covered"], lines["count"], lines["percent"]))' \
  build/fuzz-coverage/summary.json
if [ "$status" -ne 0 ]; then
  echo "the fuzzer stopped on a fault (exit $status); see $log and build/fuzz-artifacts" >&2
  exit "$status"
fi
