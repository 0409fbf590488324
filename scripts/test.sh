#!/bin/sh
# Every test: installs what is missing, builds both plug-ins, runs the Linux tests, the
# Windows DLL's checks under wine, and the sanitizer build's tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/gl-env.sh

scripts/install-deps.sh
scripts/build.sh
ctest --test-dir build/linux --output-on-failure --timeout 900

# AddressSanitizer and UndefinedBehaviorSanitizer over the plug-in and its host-facing tests,
# built with clang so that the plugMain fuzz target shares the build: its seeds, then a
# short fuzz (about 90 s), run with the other sanitizer tests.
CC=clang-14 CXX=clang++-14 cmake -S . -B build/sanitize-clang -G Ninja -DQELI_SANITIZE=ON -DQELI_FUZZ=ON \
  -DQELI_BUILD_WINDOWS=OFF -DQELI_WERROR=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build/sanitize-clang
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize-clang -L sanitize --output-on-failure --timeout 900
