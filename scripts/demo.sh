#!/usr/bin/env bash
# The main job: installs, builds, and runs a whole firmware update of one simulated drive
# with the headless runner, printing the window's log as it happens.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target huzoflash-sim -j"$(nproc)"
exec build/linux/bin/huzoflash-sim --drive default --start "$@"
