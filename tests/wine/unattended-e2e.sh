#!/bin/sh
# huzoflash.exe --unattended, --list and --record under Wine with the simulated
# WNASPI32.DLL and the older Windows family, without any display: exit statuses, the log
# (--log, --trace) and the profile. Called by e2e.sh; also runs alone.
#   tests/wine/unattended-e2e.sh BUILD_DIR
# BUILD_DIR: the win64 build (huzoflash.exe with the sample package, wnaspi32.dll). Writes
# its files to BUILD_DIR/wine-unattended/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: unattended-e2e.sh BUILD_DIR}" && pwd)
. "$here/wine-common.sh"

out="$build/wine-unattended"
rm -rf "$out"
mkdir -p "$out"
for f in "$build/bin/huzoflash.exe" "$build/bin/wnaspi32.dll" "$build/sample/sample.pkg"; do
    [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
done
wine_init "$build"
trap wine_stop EXIT INT TERM
# No display at all: these modes open no window.
unset DISPLAY WAYLAND_DISPLAY

cp "$build/bin/wnaspi32.dll" "$WINEPREFIX/drive_c/windows/system32/wnaspi32.dll"
export WINEDLLOVERRIDES="wnaspi32=n"
"$WINE64" reg add 'HKCU\Software\Wine\AppDefaults\huzoflash.exe' /v Version /d win98 /f >/dev/null
export HUZOFLASH_SIM_COMPLETION=deferred
export HUZOFLASH_SIM_PACKAGE="Z:$build/sample/sample.pkg"

run() {  # EXPECTED-STATUS NAME ARGUMENTS...: runs huzoflash.exe, checks its exit status
    expected=$1
    name=$2
    shift 2
    status=0
    timeout 600 "$WINE64" "$build/bin/huzoflash.exe" "$@" >"$out/$name.txt" 2>&1 || status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "$name: huzoflash.exe $* ended with $status, expected $expected" >&2
        cat "$out/$name.txt" >&2
        exit 1
    fi
    echo "$name: exit status $status"
}

has() {  # FILE PATTERN: FILE (CR LF or LF) has a line matching PATTERN
    tr -d '\r' <"$1" | grep -q -- "$2" || { echo "$1 has no line matching: $2" >&2; exit 1; }
}

# ---- the update of the second drive, verified ----
echo "== unattended update ($(date +%T))"
export HUZOFLASH_SIM_DRIVES="class=dvdrom,busy=1;class=dvdrom,busy=1"
export HUZOFLASH_SIM_TRACE="Z:$out/update-trace.txt"
log="$out/unattended.log"
run 0 unattended --unattended --reinstall --device 0:1:0 --log "Z:$log" --trace
stamp='^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z'
has "$log" "$stamp version: huzoflash 1.12\$"
has "$log" "$stamp package: 1 HUZO    MQT-0140A       1.00 checksum [0-9a-f]\{4\}\$"
has "$log" "$stamp drive: HUZO    MQT-0140A        1.00 at 0:1:0\$"
has "$log" "$stamp box: WARNING | This flash tool only supports.* -> ok\$"
has "$log" "$stamp log: Flashing ..\$"
has "$log" "$stamp log: Firmware Verify ok!!\$"
has "$log" "$stamp box: Warning | Reboot this computer right now ? -> cancel\$"
has "$log" "$stamp cmd: 5a00384855a004e8[0-9a-f]\{8\} out 128 status 1 sense"
has "$log" "$stamp exit: 0\$"
# Every line stamped; no data bytes.
if tr -d '\r' <"$log" | grep -v "$stamp " | grep -q .; then echo "unstamped lines in $log" >&2; exit 1; fi
# Only drive 1 was flashed: its eight banks and the commit.
[ "$(grep -c '^1 5a00384855a005[0-7]' "$out/update-trace.txt")" -eq 8 ] || { echo "bank writes of drive 1" >&2; exit 1; }
[ "$(grep -c '^0 5a00384855a0' "$out/update-trace.txt" || true)" -eq 0 ] || { echo "drive 0 was written" >&2; exit 1; }

# ---- the other modes and statuses ----
echo "== list, record and refusals ($(date +%T))"
export HUZOFLASH_SIM_TRACE=
export HUZOFLASH_SIM_DRIVES="code=XY;class=dvdrom"
run 0 list --list --log "Z:$out/list.log"
has "$out/list.log" "Z drive: 0:0:0 | HUZO    MQT-0140A        | 1.00 | identity yes | code no | no\$"
has "$out/list.log" "Z drive: 0:1:0 | HUZO    MQT-0140A        | 1.00 | identity yes | code yes | fits\$"
export HUZOFLASH_SIM_TRACE="Z:$out/record-trace.txt"
run 0 record --record "Z:$out/drive.profile"
has "$out/drive.profile" "^device 0:1:0\$"
# The DVD-ROM drive's flash read back with the 32h frame.
has "$out/drive.profile" "^command 5a0032485510ff00[0-9a-f]\{8\} in 256\$"
if grep -Eq '^[0-9]+ (5a00384855a[02]|1b|4e)' "$out/record-trace.txt"; then
    echo "the recorder sent a write or stop command" >&2
    exit 1
fi
export HUZOFLASH_SIM_TRACE=
export HUZOFLASH_SIM_DRIVES="code=XY"
run 1 no-drive --unattended
run 2 bad-usage --unattended --list
echo "== unattended under Wine: all passed ($(date +%T))"
