#!/bin/sh
# Everything Windows in one run: configure and build the win32 and win64 presets, make
# the test build that embeds a late W-series package, run the Windows unit tests under
# wine64 and the end-to-end runs under Wine and Xvfb. Exits non-zero when any step fails.
# Installs nothing; needs cmake, the mingw-w64 -win32 compilers (g++-mingw-w64-i686,
# g++-mingw-w64-x86-64), wine64, xvfb, imagemagick, x11-utils and python3.
#   tests/wine/run-all.sh            (from anywhere; JOBS=N to change the parallel jobs)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=${JOBS:-2}
targets="huzoflash huzo_win32_tests huzo_family_probe wnaspi32 huzo_wine_driver"
started=$(date +%s)

step() {
    echo
    echo "==== $* ($(( $(date +%s) - started )) s)"
}

missing=
for tool in cmake python3 i686-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++-win32 Xvfb import xwininfo xdpyinfo; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -x /usr/lib/wine/wine64 ] || [ -n "${WINE64:-}" ] || missing="$missing wine64"
if [ -n "$missing" ]; then
    echo "missing:$missing" >&2
    exit 1
fi

step "win32: configure and build (compile, link, 32-bit layout checks)"
cmake --preset win32 >/dev/null
# shellcheck disable=SC2086
timeout 1200 cmake --build build/win32 --target $targets -j"$jobs"

step "win64: configure and build"
cmake --preset win64 >/dev/null
# shellcheck disable=SC2086
timeout 1200 cmake --build build/win64 --target $targets -j"$jobs"

step "the application manifest in huzoflash.exe (win32 and win64)"
tests/wine/check-manifest.py build/win32/bin/huzoflash.exe build/win64/bin/huzoflash.exe

step "no function the older systems lack in the import table of huzoflash.exe (win32 and win64)"
tests/wine/check-imports.py build/win32/bin/huzoflash.exe build/win64/bin/huzoflash.exe

step "win64 with a late W-series package (vendor code WM) embedded"
wm="$root/build/win64/wm"
mkdir -p "$wm"
pkg="$root/build/win64/host-tools/bin/huzo-pkg"
"$pkg" sample "$wm/wm-banks" --code WM >/dev/null
"$pkg" pack "$wm/wm.pkg.new" "$wm"/wm-banks/bank0.bin "$wm"/wm-banks/bank1.bin \
    "$wm"/wm-banks/bank2.bin "$wm"/wm-banks/bank3.bin "$wm"/wm-banks/bank4.bin \
    "$wm"/wm-banks/bank5.bin "$wm"/wm-banks/bank6.bin "$wm"/wm-banks/bank7.bin
# Replaced only when it changed, so that the program is not rebuilt for nothing.
if cmp -s "$wm/wm.pkg.new" "$wm/wm.pkg"; then rm "$wm/wm.pkg.new"; else mv "$wm/wm.pkg.new" "$wm/wm.pkg"; fi
cmake --preset win64 -B "$wm" -DHUZOFLASH_PACKAGE="$wm/wm.pkg" >/dev/null
timeout 1200 cmake --build "$wm" --target huzoflash -j"$jobs"

step "Windows unit tests under wine64"
timeout 600 tests/win32/run-tests.sh build/win64

step "end to end under Wine and Xvfb"
timeout 900 tests/wine/e2e.sh build/win64 "$wm"

step "all Windows tests passed"
