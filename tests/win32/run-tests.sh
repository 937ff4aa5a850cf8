#!/bin/sh
# Runs the Windows unit tests of a build folder under wine64 (64-bit builds only: this
# machine's kernel runs no 32-bit code).
#   tests/win32/run-tests.sh BUILD_DIR [GoogleTest arguments]
# The Wine prefix is BUILD_DIR/wine-prefix (or $WINEPREFIX); the window tests need an X
# display, and one is started with Xvfb when there is none.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run-tests.sh BUILD_DIR [GoogleTest arguments]}" && pwd)
shift
. "$here/../wine/wine-common.sh"

tests="$build/bin/huzo_win32_tests.exe"
[ -f "$tests" ] || { echo "no $tests: build the target huzo_win32_tests" >&2; exit 1; }

wine_init "$build"
x_start
# The simulated WNASPI32.DLL rather than Wine's own.
export WINEDLLOVERRIDES="wnaspi32=n"

# Drive R: of the prefix is a CD-ROM drive (an empty folder) for the device-scan test,
# only while the tests run. Nothing ever opens it.
cdrom="$WINEPREFIX/huzotest-cdrom"
cleanup() {
    rm -f "$WINEPREFIX/dosdevices/r:"
    "$WINE64" reg delete 'HKLM\Software\Wine\Drives' /v 'r:' /f >/dev/null 2>&1 || true
    wine_stop
    rmdir "$cdrom" 2>/dev/null || true
    x_stop
}
trap cleanup EXIT INT TERM
mkdir -p "$cdrom"
ln -sfn ../huzotest-cdrom "$WINEPREFIX/dosdevices/r:"
"$WINE64" reg add 'HKLM\Software\Wine\Drives' /v 'r:' /d cdrom /f >/dev/null
# The drive types are read when the prefix's services start.
wine_stop
export HUZOTEST_CDROM_LETTER=R

status=0
"$WINE64" "$tests" "$@" || status=$?
exit $status
