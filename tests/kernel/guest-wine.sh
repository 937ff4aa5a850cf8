#!/bin/sh
# The Windows programs in the QEMU guest (started by run.sh through boot.sh), as root:
#   guest-wine.sh LINUX_BIN WIN32_BUILD WIN32_WM_BUILD WIN64_BUILD [PARTS [PREFIX64 [E2E_RUNS
#                 [WIN32_PLAIN_BUILD]]]]
# PARTS picks among "unit e2e passthrough" (all by default; "passthrough64" or
# "passthrough32" for one width only). PREFIX64, a 64-bit Wine prefix
# made on the host, is used under a writable layer instead of making one here. E2E_RUNS
# picks the runs of tests/wine/e2e.sh (its HUZO_E2E_RUNS; all when empty). WIN32_PLAIN_BUILD
# holds the 32-bit huzoflash.exe carrying plain.pkg, a package of a model without the design
# marker, for the 32-bit pass-through runs.
# 1. the 32-bit Windows unit tests and end-to-end runs under the 32-bit Wine loader (the
#    guest's kernel runs 32-bit code), with the same scripts as the 64-bit ones on the host;
# 2. huzoflash.exe, 64- and 32-bit, on its NT path through Wine's own pass-through (a drive
#    letter mapped to the /dev/srN of the simulated drive behind the kernel's SCSI target):
#    a whole update in each width, and one with a failing bank write in the 32-bit one.
# The build folders are read-only in the guest: what the scripts need is copied to /tmp.
# Prints "ok   - ..." / "FAIL - ..." lines and exits with the number of failed checks.
B=$1
PARTS=" ${5:-unit e2e passthrough} "
PREFIX64=${6:-}
[ -n "${7:-}" ] && export HUZO_E2E_RUNS="$7"
part() { case $PARTS in *" $1 "*) return 0 ;; esac; return 1; }
W=$KERNEL_OUT
T=/tmp/huzo
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$T"
cd "$T" || exit 1
. "$here/tcmu.sh"

begun=$(date +%s)
stamp() { echo "$(date +%T), $(( $(date +%s) - begun )) s in"; }
fails=0
ok() { echo "ok   - $*"; }
fail() { echo "FAIL - $*"; fails=$((fails + 1)); return 1; }
check() {
    name=$1; shift
    if "$@"; then ok "$name"; else fail "$name"; fi
}
has() { grep -qxF -- "$2" "$1"; }
show() { echo "---- $1"; tail -n 90 "$1" | sed 's/^/    /'; echo "----"; }

# copy_build FROM TO: the programs, the simulated layer, the test driver and the packages.
copy_build() {
    mkdir -p "$2/bin" "$2/sample"
    for f in huzoflash.exe wnaspi32.dll huzo_wine_driver.exe huzo_win32_tests.exe huzo_family_probe.exe; do
        [ -f "$1/bin/$f" ] && cp "$1/bin/$f" "$2/bin/"
    done
    [ -f "$1/sample/sample.pkg" ] && cp "$1/sample/sample.pkg" "$2/sample/"
    [ -f "$1/wm.pkg" ] && cp "$1/wm.pkg" "$2/"
    [ -f "$1/plain.pkg" ] && cp "$1/plain.pkg" "$2/"
    # The end-to-end runs check the copies the program makes with the host's huzo-pkg.
    mkdir -p "$2/host-tools/bin" && cp "$B/huzo-pkg" "$2/host-tools/bin/"
    true
}
copy_build "$2" "$T/w32"
copy_build "$3" "$T/w32wm"
copy_build "$4" "$T/w64"
[ -n "${8:-}" ] && copy_build "$8" "$T/w32plain"

# ---------------------------------------------------------------- no drive at all
# The Linux program on a machine without an optical drive: no command goes anywhere (with
# no drive found, the current handle must not be a descriptor the program has for
# something else, such as its standard input).
strace -f -e trace=ioctl -e signal=none -o strace-nodrive.txt "$B/huzo-kernel-probe" --start > nodrive.txt 2>&1
cp strace-nodrive.txt nodrive.txt "$W/"
check "no drive: no SG_IO at all" sh -c "! grep -q SG_IO strace-nodrive.txt" || show strace-nodrive.txt
check "no drive: the program says so" grep -qxF "box: ERROR | Can't find the device to upgrade !! -> ok" nodrive.txt \
    || show nodrive.txt

# ---------------------------------------------------------------- 32-bit Wine
export WINE64=/usr/lib/wine/wine WINESERVER=/usr/lib/wine/wineserver32 WINEARCH=win32
. "$root/tests/wine/wine-common.sh"
# One X server for every part, and one wineserver per prefix kept running between the
# programs: on the emulated processor, bringing a prefix up again costs a minute a time.
export WINE_PERSISTENT=1
x_start || fail "Xvfb"
if part unit; then
echo "== 32-bit Windows unit tests under $WINE64 ($(stamp))"
WINEPREFIX=$T/w32/wine-prefix timeout 900 "$root/tests/win32/run-tests.sh" "$T/w32" > unit32.txt 2>&1
status=$?
cp unit32.txt "$W/"
grep -E '^\[  (PASSED|FAILED) ' unit32.txt | sed 's/^/   /'
check "32-bit unit tests pass (status $status)" test "$status" = 0 || show unit32.txt
fi

if part e2e; then
echo "== 32-bit end-to-end runs under $WINE64 ($(stamp))"
WINEPREFIX=$T/w32/wine-prefix timeout 2400 "$root/tests/wine/e2e.sh" "$T/w32" "$T/w32wm" "$W/win32-window-32bit.png" > "$W/e2e32.txt" 2>&1
status=$?
grep -E '^(==|bank writes|commits)' "$W/e2e32.txt" | sed 's/^/   /'
check "32-bit end to end: every run passes (status $status)" test "$status" = 0 || show "$W/e2e32.txt"
fi
finish() {
    WINE_PERSISTENT= WINESERVER=/usr/lib/wine/wineserver32 WINEPREFIX=$T/w32/wine-prefix wine_stop
    WINE_PERSISTENT= WINESERVER=/usr/lib/wine/wineserver64 WINEPREFIX=$T/w64/wine-prefix wine_stop
    x_stop
    echo "== $fails failed ($(stamp))"
    exit "$fails"
}
part passthrough || part passthrough64 || part passthrough32 || finish

# ---------------------------------------------------------------- Wine's pass-through
# huzoflash.exe on the NT family sends IOCTL_SCSI_PASS_THROUGH_DIRECT to \\.\R:; Wine turns
# it into SG_IO on the device behind the letter.
# The 64-bit program carries the sample package, whose model has the design-marker gate:
# its scan makes a message pass and a progress step at each of 65,534 positions, one to
# three minutes under the 64-bit loader on TCG, so the scan goes through the real stack there.
# Under the 32-bit loader the same scan takes over four minutes a run, too long for every
# change: the 32-bit runs use the program built with plain.pkg, a package of a model without
# that gate (the same sample firmware under another product name), and the simulated drive
# poses as that package's drive.
# The letter's device is a link of our own, pointed at each run's /dev/srN: the prefix is
# set up once per loader and its services keep running between the runs.
node_link=$T/cd-node
mkdir -p "$T/cd-folder"
loader() {  # BITS: the loader, server, prefix, program and package of that width
    if [ "$1" = 64 ]; then
        WINE64=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64; unset WINEARCH; build=$T/w64
        program=$build/bin/huzoflash.exe package=
    else
        WINE64=/usr/lib/wine/wine WINESERVER=/usr/lib/wine/wineserver32; export WINEARCH=win32; build=$T/w32
        program=$T/w32plain/bin/huzoflash.exe package=$T/w32plain/plain.pkg
    fi
    export WINE64 WINESERVER WINEPREFIX=$build/wine-prefix
}
# The flash sum huzoflash-sim gives for the same drive and package.
expected_sum() {
    "$B/huzoflash-sim" ${package:+--package "$package"} --drive default --start | sed -n 's/^drive 0: flash-sum //p'
}
letter_up() {  # BITS: drive R: a CD-ROM drive on the node link
    loader "$1"
    if [ "$1" = 64 ] && [ -f "$PREFIX64/system.reg" ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX" "$T/w64/layer" "$T/w64/layer-work"
        mount -t overlay overlay -o "lowerdir=$PREFIX64,upperdir=$T/w64/layer,workdir=$T/w64/layer-work" "$WINEPREFIX" ||
            echo "   (the host's prefix could not be layered: one is made here)"
    fi
    wine_init "$build" > /dev/null || return 1
    rm -f "$WINEPREFIX/dosdevices/r:" "$WINEPREFIX/dosdevices/r::"
    ln -s "$T/cd-folder" "$WINEPREFIX/dosdevices/r:"
    ln -s "$node_link" "$WINEPREFIX/dosdevices/r::"
    "$WINE64" reg add 'HKLM\Software\Wine\Drives' /v 'r:' /d cdrom /f > /dev/null 2>&1
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1
    "$WINE64" reg delete 'HKCU\Software\Wine\AppDefaults\huzoflash.exe' /v Version /f > /dev/null 2>&1
    # The drive types are read when the prefix's services start.
    wine_stop
}
letter_down() {
    WINE_PERSISTENT= wine_stop
    rm -f "$WINEPREFIX/dosdevices/r:" "$WINEPREFIX/dosdevices/r::"
}
# strace_sgio STRACE: the SG_IO calls by opcode, command length, direction and time-out
# (milliseconds), with their number.
strace_sgio() {
    sed -n 's/.*SG_IO, {interface_id=.S., dxfer_direction=\([A-Z_]*\), cmd_len=\([0-9]*\), cmdp="\\x\(..\).*timeout=\([0-9]*\),.*/\3 cmd_len=\2 \1 timeout=\4/p' "$1" |
        sort | uniq -c | awk '{ n = $1; $1 = ""; print substr($0, 2) " x" n }'
}
# passthrough NAME BITS FAULT...: a whole update of the simulated drive through Wine.
passthrough() {
    name=$1; bits=$2; shift 2
    loader "$bits"
    tcmu_up 0 "$name" ${package:+--package "$package"} "$@" || { fail "$name: the simulated drive did not attach"; return 1; }
    ln -sfn "$TCMU_NODE" "$node_link"
    mark=$(wc -l < "$TCMU_LOG")
    began=$(date +%s)
    # The 64-bit run's marker scan took 171 s beside another build; the 32-bit loader is
    # slower at everything else (its clean run took 160 s to 300 s, the verify read-back
    # most of it). The limits only bound a run that is stuck, so both widths get room.
    step=480; whole=900
    # The system calls of the program's process (the seccomp filter keeps the others fast).
    timeout "$whole" strace -f --seccomp-bpf -e trace=ioctl -e signal=none -o "$W/$name-strace.txt" \
        "$WINE64" "$program" --log "Z:$T/$name-program.log" --trace > "$W/$name-program.txt" 2>&1 &
    app=$!
    # Whatever box ends the run is answered and the log is read; the screen is kept as the
    # run left it ($name-window.png), then the program is ended.
    stuck=
    # shellcheck disable=SC2086
    if timeout "$((whole - 100))" "$WINE64" "$build/bin/huzo_wine_driver.exe" timeout "$step" \
        box WARNING ok "text=This flash tool only supports" window waitlog "    your drive." \
        start waitlog "Flashing .." waitlog "${WAIT_FOR:-Firmware Verify ok!!}" \
        ${END_STEPS:-box Information ok box Warning cancel} log > "$name-driver.txt" 2>&1; then
        import -window root "$W/$name-window.png" 2>/dev/null
        timeout 100 "$WINE64" "$build/bin/huzo_wine_driver.exe" timeout 60 exit gone >> "$name-driver.txt" 2>&1 || stuck=1
    else
        stuck=1
    fi
    [ -n "$stuck" ] &&
        { echo "   (the driver failed: the program is ended; its window: $name-stuck.png)"
          import -window root "$W/$name-stuck.png" 2>/dev/null; kill "$app" 2>/dev/null; wine_stop; }
    wait "$app"
    after=$(wc -l < "$TCMU_LOG")
    tcmu_down
    echo "   $name: $(( $(date +%s) - began )) s"
    tr -d '\r' < "$name-driver.txt" > "$W/$name-driver.txt"
    tr -d '\r' < "$T/$name-program.log" > "$W/$name-program.log"
    sed -n "$((mark + 1)),${after}p" "$TCMU_LOG" > "$W/$name.trace"
}

for bits in 64 32; do
    part passthrough || part "passthrough$bits" || continue
    echo "== huzoflash.exe ($bits-bit) through Wine's pass-through to the simulated drive ($(stamp))"
    letter_up "$bits" || { fail "wine $bits-bit: no Wine prefix"; continue; }
    [ -f "$program" ] || { fail "wine $bits-bit: no $program"; letter_down; continue; }
    sim_sum=$(expected_sum)
    passthrough "wine$bits" "$bits"
    grep '^log: ' "$W/wine$bits-driver.txt" | tail -n 3 | sed 's/^/   /'
    check "wine $bits-bit: Firmware Verify ok!!" has "$W/wine$bits-driver.txt" "log: Firmware Verify ok!!" \
        || show "$W/wine$bits-driver.txt"
    check "wine $bits-bit: one commit, flash sum as huzoflash-sim's ($sim_sum), the flash holds the package" \
        sh -c "grep -qx 'commits 1' '$TCMU_REPORT' && grep -qx 'flash-sum $sim_sum' '$TCMU_REPORT' &&
               grep -qx 'flash-holds-package yes' '$TCMU_REPORT'" || show "$TCMU_REPORT"

    # Wine hands the program's 12-byte command blocks to SG_IO whole, with the data
    # direction and the time-out the program gave.
    strace_sgio "$W/wine$bits-strace.txt" > "wine$bits-sgio.txt"
    sed 's/^/   /' "wine$bits-sgio.txt"
    check "wine $bits-bit: every vendor command reaches SG_IO as 12 bytes" \
        sh -c "grep -q '^5a cmd_len=12 ' wine$bits-sgio.txt && ! grep '^5a ' wine$bits-sgio.txt | grep -qv '^5a cmd_len=12 '" \
        || show "wine$bits-sgio.txt"

    # A failed bank write is seen by its status alone, which sits at the same place in the
    # request of either width and reaches the program through the same Wine code: one width
    # shows it. It runs with the 32-bit program, the one the older systems run; with the
    # 64-bit one it would add a marker scan and a copy of the drive's firmware to this boot,
    # the longest of the test command.
    [ "$bits" = 32 ] || { letter_down; continue; }
    echo "== the same with the third bank write failing ($(stamp))"
    WAIT_FOR="Err:Flash Fail!!" END_STEPS="box Information ok nobox" passthrough "wine$bits-fail" "$bits" \
        --fault 'WriteFlash#3:status=2,sense=3/0C/00'
    grep '^log: ' "$W/wine$bits-fail-driver.txt" | tail -n 3 | sed 's/^/   /'
    check "wine $bits-bit, failed bank: Err:Flash Fail!!" has "$W/wine$bits-fail-driver.txt" "log: Err:Flash Fail!!" \
        || show "$W/wine$bits-fail-driver.txt"
    check "wine $bits-bit, failed bank: no commit" has "$TCMU_REPORT" "commits 0" || show "$TCMU_REPORT"
    letter_down
done
finish
