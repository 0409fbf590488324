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

# AddressSanitizer and UndefinedBehaviorSanitizer over the plug-in and its host-facing tests.
cmake -S . -B build/sanitize -G Ninja -DQELI_SANITIZE=ON -DQELI_BUILD_WINDOWS=OFF -DQELI_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug
cmake --build build/sanitize
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize -L sanitize --output-on-failure --timeout 900
