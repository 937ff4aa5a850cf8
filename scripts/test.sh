#!/usr/bin/env bash
# All the tests: installs, builds every preset, runs the Linux suites plain, under Valgrind
# (the integration tests) and under AddressSanitizer + UndefinedBehaviorSanitizer, runs
# each fuzz target for a bounded time, builds both Windows targets and runs the Windows
# tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake --preset linux
cmake --build --preset linux -j"$jobs"
ctest --preset linux
scripts/valgrind.sh

cmake --preset linux-asan
cmake --build --preset linux-asan -j"$jobs"
ctest --preset linux-asan
scripts/fuzz.sh

cmake --preset win32
cmake --build --preset win32 -j"$jobs"
cmake --preset win64
cmake --build --preset win64 -j"$jobs"

if [ -x tests/wine/run-all.sh ]; then
  tests/wine/run-all.sh
fi
