#!/usr/bin/env bash
# All the tests: installs, builds every preset, runs the Linux suites plain, under Valgrind
# (the integration tests) and under AddressSanitizer + UndefinedBehaviorSanitizer, checks
# the Debian package with Debian's tools (lintian, apt-get, desktop-file-validate,
# appstreamcli, man), runs
# each fuzz target for a bounded time, builds both Windows targets and runs the Windows
# tests under Wine, and the real-kernel tests in QEMU guests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

cmake --preset linux
cmake --build --preset linux -j"$jobs"
ctest --preset linux | tee "$logs/linux.log"
scripts/valgrind.sh
scripts/package-check.sh

cmake --preset linux-asan
cmake --build --preset linux-asan -j"$jobs"
ctest --preset linux-asan | tee "$logs/linux-asan.log"
scripts/fuzz.sh

cmake --preset win32
cmake --build --preset win32 -j"$jobs"
cmake --preset win64
cmake --build --preset win64 -j"$jobs"

# The Windows programs given as firmware files to the Linux ones, and to huzo-pkg extract
# (skipped in the first run, before they were built).
ctest --preset linux -R 'FirmwareFile\.|HuzoPkgExtract\.' --no-tests=error

if [ -x tests/wine/run-all.sh ]; then
  tests/wine/run-all.sh
fi

# The Linux programs on Debian's kernel under QEMU: emulated drives and the simulated drive
# behind the kernel's SCSI target; the 32-bit Windows unit tests under the 32-bit Wine
# loader; huzoflash.exe, 64- and 32-bit, through Wine's own pass-through to the simulated
# drive; and, in a boot of their own beside the others, every 32-bit end-to-end run. The
# Windows boot took 1,170 s and 1,280 s on two cores beside another worker's builds (its
# parts without passthrough32 went from about 680 s to 1,030 s with the load), so its limit
# is raised from 1,800 s to leave room for a slower machine.
HUZO_KERNEL_WINE=required HUZO_KERNEL_WINE_PARTS="unit e2e passthrough64 passthrough32" \
  HUZO_KERNEL_WINE_LIMIT=2400 tests/kernel/run.sh build/linux

# Every test and script writes under its own temporary folder: a suite that left a file in
# the work tree (or changed one) fails the run.
left=$(git status --porcelain --untracked-files=all 2>/dev/null || true)
if [ -n "$left" ]; then
  echo "the suites left the work tree changed:" >&2
  printf '%s\n' "$left" >&2
  exit 1
fi

# One closing line over the CTest suites (each has already stopped the run on a failure).
passed=0
for log in "$logs"/*.log; do
  n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9][0-9]*\).*/\1/p' "$log")
  passed=$((passed + ${n:-0}))
done
echo "ctest: $passed passed, 0 failed"
