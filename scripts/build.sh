#!/bin/sh
# Configures and builds both plug-ins: build/linux/Qeli_Hatch.so and
# build/windows/Qeli_Hatch.dll (with the offline host for each platform).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake -S . -B build/linux -G Ninja -DQELI_WERROR="${QELI_WERROR:-ON}" -DQELI_BUILD_WINDOWS=ON
cmake --build build/linux
