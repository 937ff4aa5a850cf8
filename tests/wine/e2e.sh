#!/bin/sh
# The end-to-end runs of the 64-bit huzoflash.exe under Wine and Xvfb, with Wine reporting
# the older Windows family for it (ASPI back end), the simulated WNASPI32.DLL in Wine's
# system directory and the real registry and message boxes of the Wine prefix.
#   tests/wine/e2e.sh BUILD_DIR WM_BUILD_DIR [SCREENSHOT.png]
# BUILD_DIR: the win64 build (huzoflash.exe with the sample package, wnaspi32.dll, the test
# driver); WM_BUILD_DIR: a win64 build whose huzoflash.exe embeds WM_BUILD_DIR/wm.pkg, a
# package whose vendor code "WM" marks a late W-series drive. Writes its logs to
# BUILD_DIR/wine-e2e/. HUZO_E2E_RUNS picks the runs by name ("nt update wm session unattended",
# all by default), for a slow machine.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: e2e.sh BUILD_DIR WM_BUILD_DIR [SCREENSHOT.png]}" && pwd)
wmbuild=$(cd "${2:?usage: e2e.sh BUILD_DIR WM_BUILD_DIR [SCREENSHOT.png]}" && pwd)
screenshot=${3:-$build/wine-e2e/win32-window.png}
. "$here/wine-common.sh"
runs=" ${HUZO_E2E_RUNS:-nt update wm session unattended} "
picked() { case $runs in *" $1 "*) return 0 ;; esac; echo "== $1: not picked"; return 1; }

logs="$build/wine-e2e"
rm -rf "$logs"
mkdir -p "$logs"
for f in "$build/bin/huzoflash.exe" "$build/bin/wnaspi32.dll" "$build/bin/huzo_wine_driver.exe" \
         "$build/sample/sample.pkg" "$wmbuild/bin/huzoflash.exe" "$wmbuild/wm.pkg"; do
    [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
done

wine_init "$build"
x_start
app_pid=
# On a failure, the ends of the program's own output and log, newest first: on a slow
# machine (the emulated one) they are the only trace of why a run went wrong.
program_logs() {
    for f in $(ls -t "$logs"/*-program.txt "$logs"/*.log 2>/dev/null | head -n 2); do
        echo "---- $f"
        tr -d '\r' <"$f" | tail -n 25 | sed 's/^/    /'
    done
}
cleanup() {
    status=$?
    [ "$status" -ne 0 ] && program_logs >&2
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    wine_stop
    x_stop
}
trap cleanup EXIT INT TERM

# The simulated layer over Wine's own, loaded as the native library. From run 1 on, Wine
# answers huzoflash.exe as Windows 98.
cp "$build/bin/wnaspi32.dll" "$WINEPREFIX/drive_c/windows/system32/wnaspi32.dll"
export WINEDLLOVERRIDES="wnaspi32=n"
# No window manager runs on the X server: Wine draws the window frames itself.
"$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
export HUZOFLASH_SIM_COMPLETION=deferred

# drive LOG STEPS...: runs the test driver, shows its lines and keeps them in LOG.
drive() {
    out=$1
    shift
    status=0
    "$WINE64" "$build/bin/huzo_wine_driver.exe" "$@" >"$out.raw" 2>&1 || status=$?
    # Wine's console writes CR LF line ends.
    tr -d '\r' <"$out.raw" >"$out.part"
    rm -f "$out.raw"
    cat "$out.part"
    cat "$out.part" >>"$out"
    rm -f "$out.part"
    return "$status"
}

start_program() {  # EXE LOG [ARGUMENTS...]
    exe=$1
    log=$2
    shift 2
    timeout 1200 "$WINE64" "$exe" "$@" >"$log" 2>&1 &
    app_pid=$!
}

end_program() {  # waits for the program to end and checks its exit code
    status=0
    wait "$app_pid" || status=$?
    app_pid=
    if [ "$status" -ne 0 ]; then
        echo "huzoflash.exe ended with exit code $status" >&2
        return 1
    fi
}

# ---- 0. The NT family with no optical drive ----
# The program scans the drive letters of the prefix (none is a CD-ROM drive), shows the
# warning and the error box, and closes at its first paint. Skipped when the machine has
# an optical drive or the prefix names one: the scan would open it.
if ! picked nt; then
    :
elif ls /dev/sr* >/dev/null 2>&1 || "$WINE64" reg query 'HKLM\Software\Wine\Drives' 2>/dev/null | grep -qi cdrom; then
    echo "== NT family without drives: skipped (an optical drive is in reach)"
else
    echo "== NT family without drives ($(date +%T))"
    "$WINE64" reg delete 'HKCU\Software\Wine\AppDefaults\huzoflash.exe' /v Version /f >/dev/null 2>&1 || true
    start_program "$build/bin/huzoflash.exe" "$logs/nt-program.txt"
    drive "$logs/nt-driver.txt" timeout 90 \
        box WARNING ok "text=This flash tool only supports" \
        box ERROR ok "text=Can't find the device to upgrade !!" \
        gone
    end_program
fi
"$WINE64" reg add 'HKCU\Software\Wine\AppDefaults\huzoflash.exe' /v Version /d win98 /f >/dev/null

winpath() { echo "Z:$1" | tr / '\\'; }  # the Windows name of a file of this machine

expect_commands() {  # TRACE PATTERN COUNT WHAT
    found=$(grep -c " $2" "$1" || true)
    if [ "$found" -ne "$3" ]; then
        echo "$4: $found commands matching $2 in $1, expected $3" >&2
        return 1
    fi
    echo "$4: $found"
}

# ---- 1. An update from start to "Firmware Verify ok!!" ----
if picked update; then
    # A DVD-ROM drive that fits the sample package (code BA), busy for one poll after the
    # commit: the shortest real waits of the older family.
    echo "== update of a DVD-ROM drive ($(date +%T))"
    export HUZOFLASH_SIM_PACKAGE="Z:$build/sample/sample.pkg"
    export HUZOFLASH_SIM_DRIVES="class=dvdrom,busy=1"
    export HUZOFLASH_SIM_TRACE="Z:$logs/update-trace.txt"
    start_program "$build/bin/huzoflash.exe" "$logs/update-program.txt"
    drive "$logs/update-driver-1.txt" timeout 90 \
        box WARNING ok "text=This flash tool only supports" \
        window \
        title "MQT-0140A Firmware Updater" \
        apptitle HUZOFlash \
        edit "HUZO    MQT-0140A       1.00" \
        items 1 \
        status "HUZO    MQT-0140A        1.00" \
        waitlog "    your drive."


    # A second copy while the first runs: no window, no message, exit code 0.
    echo "== a second copy ($(date +%T))"
    second=0
    HUZOFLASH_SIM_TRACE= timeout 120 "$WINE64" "$build/bin/huzoflash.exe" >"$logs/second-copy.txt" 2>&1 || second=$?
    [ "$second" -eq 0 ] || { echo "the second copy ended with exit code $second" >&2; exit 1; }
    drive "$logs/update-driver-1.txt" windows 1 nobox

    echo "== Start ($(date +%T))"
    # The limits only bound a run that is stuck: before its first write the window reads the
    # whole flash for the copy of the drive's firmware, which takes minutes under the 32-bit
    # loader in the real-kernel guest.
    drive "$logs/update-driver-2.txt" timeout 480 \
        start \
        waitlog "Flashing .."
    # In the middle of the update (the 2-second wait before the banks, then the banks): the
    # window answers the driver's messages and is painted.
    import -window root "$logs/screen-busy.png"
    busy_geometry=$(xwininfo -name "MQT-0140A Firmware Updater" | awk '
        /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+" x "+" y}')
    convert "$logs/screen-busy.png" -crop "$(echo "$busy_geometry" | awk -F'[x+]' '{printf "%dx%d+%d+%d", $1+($3-410)*2, $2+($4-229)+($3-410), 410, 229}')" +repage "$(dirname "$screenshot")/win32-window-busy.png"
    echo "screenshot during the update: $(dirname "$screenshot")/win32-window-busy.png"
    # A second Start that reaches the window during the update is refused: one update,
    # one "Flashing ..", and the commands counted below are those of one update.
    drive "$logs/update-driver-2.txt" timeout 480 \
        enabled start no \
        enabled exit no \
        enabled list no \
        enabled file no \
        clickstart \
        drop "$(winpath "$build/sample/sample.pkg")" \
        nobox \
        waitlog "Flash Complete!!" \
        waitlog "Firmware Verify ok!!" \
        box Information ok "text=The drive's previous firmware is saved in" \
        box Warning cancel "text=Reboot this computer right now ?" \
        enabled start yes \
        enabled exit yes \
        enabled list yes \
        count "Flashing .." 1 \
        log

    grep -q "^log: Firmware Verify ok!!$" "$logs/update-driver-2.txt"
    # What the drive got (the simulated layer's trace; "5a00384855a0" starts a flash write, then
    # mode and bank): the eight banks, then the commit of the older family's usual variant,
    # mode 4 with bank byte 0xE0 + 8.
    expect_commands "$logs/update-trace.txt" "5a00384855a005[0-7]" 8 "bank writes"
    expect_commands "$logs/update-trace.txt" "5a00384855a004e8" 1 "commits (mode 4)"

    # The window as the run left it.
    sleep 1
    import -window root "$logs/screen.png"
    geometry=$(xwininfo -name "MQT-0140A Firmware Updater" | awk '
        /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+" x "+" y}')
    # The window with its frame (at 410, 229; the X window found is the client area).
    convert "$logs/screen.png" -crop "$(echo "$geometry" | awk -F'[x+]' '{printf "%dx%d+%d+%d", $1+($3-410)*2, $2+($4-229)+($3-410), 410, 229}')" +repage "$screenshot"
    echo "screenshot: $screenshot ($geometry)"

    # Firmware files for the window after the update. Those it cannot take leave it as it
    # was (the carried package's identity in Edit1, the list, its selection, the status, the
    # title and the log with the update's lines), with one box that says why: a file
    # without a package (dropped), another model's package that fits no drive (no warning
    # first), and a package whose warning is declined (both chosen with the "..." button in
    # the Open dialog).
    echo "== choosing a firmware file ($(date +%T))"
    pkg="$build/host-tools/bin/huzo-pkg"
    "$pkg" sample "$logs/rev2-banks" --product MQT-0140A --revision 2.00 --code BA >/dev/null
    "$pkg" pack "$logs/rev2.pkg" "$logs"/rev2-banks/bank[0-7].bin >/dev/null
    "$pkg" sample "$logs/other-banks" --product MQT-0150A --revision 1.00 --code BA >/dev/null
    "$pkg" pack "$logs/other.pkg" "$logs"/other-banks/bank[0-7].bin >/dev/null
    drive "$logs/log-after-update.txt" log >/dev/null
    as_before() {  # WHAT: the window as the update left it, the program still running
        drive "$logs/update-driver-2.txt" timeout 90 \
            quiet 5 \
            title "MQT-0140A Firmware Updater" \
            edit "HUZO    MQT-0140A       1.00" \
            items 1 \
            selected "HUZO    MQT-0140A        1.00" \
            status "HUZO    MQT-0140A        1.00" \
            enabled start yes \
            windows 1
        drive "$logs/log-now.txt" log >/dev/null
        cmp -s "$logs/log-after-update.txt" "$logs/log-now.txt" ||
            { echo "$1: the log changed" >&2; diff "$logs/log-after-update.txt" "$logs/log-now.txt" >&2; exit 1; }
        rm -f "$logs/log-now.txt"
        echo "$1: the window as it was"
    }
    drive "$logs/update-driver-2.txt" timeout 90 \
        drop "$(winpath "$build/bin/huzo_wine_driver.exe")" \
        box ERROR ok "text=This firmware file cannot be used:"
    as_before "a file without a package"
    drive "$logs/update-driver-2.txt" timeout 90 \
        choose "$(winpath "$logs/other.pkg")" \
        box ERROR ok "text=No drive here fits the firmware in this file:"
    as_before "another model's package"
    import -window root "${screenshot%.png}-no-fit.png"
    echo "screenshot after the choice that fits no drive: ${screenshot%.png}-no-fit.png"
    drive "$logs/update-driver-2.txt" timeout 90 \
        choose "$(winpath "$logs/rev2.pkg")" \
        box WARNING cancel "text=HUZO    MQT-0140A" \
        box WARNING ok "text=The warning was cancelled: the firmware in this file is not used:"
    as_before "a declined warning"

    # The package for the same drive at revision 2.00 chosen again and its warning
    # answered: start-up's matching runs on it (Edit1 with its identity, the list with the
    # drive, the title, and a log that begins anew).
    drive "$logs/update-driver-2.txt" timeout 90 \
        openfile \
        filename "$(winpath "$logs/rev2.pkg")"
    sleep 1
    import -window root "${screenshot%.png}-open-dialog.png"
    echo "screenshot of the Open dialog: ${screenshot%.png}-open-dialog.png"
    drive "$logs/update-driver-2.txt" timeout 90 \
        pressopen \
        box WARNING ok "text=HUZO    MQT-0140A" \
        title "MQT-0140A Firmware Updater" \
        edit "HUZO    MQT-0140A       2.00" \
        items 1 \
        selected "HUZO    MQT-0140A        1.00" \
        status "HUZO    MQT-0140A        1.00" \
        nolog "Firmware Verify ok!!" \
        enabled start yes \
        nobox
    sleep 1
    import -window root "${screenshot%.png}-chosen.png"
    echo "screenshot after the choice: ${screenshot%.png}-chosen.png"

    drive "$logs/update-driver-2.txt" exit gone
    end_program
fi

# ---- 2. The auto-insert cycle of a late W-series drive ----
if picked wm; then
    # The program embeds a package with vendor code WM. The drive's device key, as the switch
    # builds it from the drive's texts, holds instance 0000 with AutoInsertNotification 1.
    echo "== auto-insert cycle of a late W-series drive ($(date +%T))"
    key='Enum\SCSI\HUZO____MQT-0140A_______1'
    export HUZOFLASH_SIM_PACKAGE="Z:$wmbuild/wm.pkg"
    export HUZOFLASH_SIM_DRIVES="class=dvdrom,busy=1"
    export HUZOFLASH_SIM_TRACE="Z:$logs/wm-trace.txt"
    drive "$logs/wm-driver.txt" regdelete "$key" regseed "$key" 1.00 1
    start_program "$wmbuild/bin/huzoflash.exe" "$logs/wm-program.txt"
    # First Start: the setting goes from 1 to 0 and a restart is asked for (Cancel); nothing
    # is flashed.
    drive "$logs/wm-driver.txt" timeout 480 \
        box WARNING ok \
        window \
        start \
        box Warning cancel "text=The OS will be Rebooted." \
        box Information ok "text=The drive's previous firmware is saved in" \
        enabled start yes \
        regexpect "$key" 0 \
        nolog "Flashing .."

    expect_commands "$logs/wm-trace.txt" "5a00384855a005" 0 "flash writes after the first Start"
    # Second Start: the setting is already off, the flash goes ahead and turns it back on.
    drive "$logs/wm-driver.txt" timeout 600 \
        start \
        waitlog "Flashing .." \
        waitlog "Firmware Verify ok!!" \
        box Information ok "text=The drive's previous firmware is saved in" \
        box Warning cancel "text=Reboot this computer right now ?" \
        regexpect "$key" 1 \
        log \
        exit gone

    end_program
    # The late W series commits with mode 5.
    expect_commands "$logs/wm-trace.txt" "5a00384855a005[0-7]" 8 "bank writes"
    expect_commands "$logs/wm-trace.txt" "5a00384855a005e8" 1 "commits (mode 5)"
    drive "$logs/wm-driver.txt" regdelete "$key" >/dev/null
fi

# ---- 3. The unattended mode refuses the session's end while it flashes ----
# With the X server there (Wine creates no window without one), the mode's hidden window
# is asked, as the system asks before a logout or shutdown, until it says no: that must
# happen during the update, which then ends verified.
if picked session; then
    echo "== unattended mode and the session's end ($(date +%T))"
    export HUZOFLASH_SIM_PACKAGE="Z:$build/sample/sample.pkg"
    export HUZOFLASH_SIM_DRIVES="class=dvdrom,busy=1"
    export HUZOFLASH_SIM_TRACE="Z:$logs/session-trace.txt"
    # The copy of the drive's firmware goes to the user's application-data folder.
    rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/HUZOFlash/backups \
        "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/HUZOFlash/history.txt
    start_program "$build/bin/huzoflash.exe" "$logs/session-program.txt" --unattended --reinstall --log "Z:$logs/session.log"
    drive "$logs/session-driver.txt" timeout 120 queryend
    end_program
    grep -q "log: Firmware Verify ok!!" "$logs/session.log" || { echo "the unattended update did not verify" >&2; exit 1; }
    # Refused during the update: the answer came before the commit was sent.
    expect_commands "$logs/session-trace.txt" "5a00384855a004e8" 1 "commits (mode 4)"
    # One copy, in the prefix user's AppData\Roaming\HUZOFlash\backups, named by the drive
    # and its revision, the path the program gave, and a package of the drive's 1.00.
    set -- "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/HUZOFlash/backups/*
    [ "$#" -eq 1 ] && [ -f "$1" ] || { echo "not one copy in the data folder: $*" >&2; exit 1; }
    copy=$1
    name=$(basename "$copy")
    user=$(basename "$(dirname "$(dirname "$(dirname "$(dirname "$(dirname "$copy")")")")")")
    case $name in HUZO_MQT-0140A_1.00_*.pkg) ;; *) echo "copy named $name" >&2; exit 1 ;; esac
    # (The box names it as Windows spells it, backslashes and all.)
    named=$(printf 'C:\\users\\%s\\AppData\\Roaming\\HUZOFlash\\backups\\%s' "$user" "$name")
    grep -qF "$named" "$logs/session.log" ||
        { echo "the program did not name $name in the data folder" >&2; exit 1; }
    "$build/host-tools/bin/huzo-pkg" check "$copy" >"$logs/session-copy.txt"
    grep -q '^identity: "HUZO    MQT-0140A       1.00"$' "$logs/session-copy.txt" ||
        { echo "the copy is not the drive's 1.00 firmware" >&2; cat "$logs/session-copy.txt" >&2; exit 1; }
    printf 'copy: C:\\users\\%s\\AppData\\Roaming\\HUZOFlash\\backups\\%s\n' "$user" "$name"
    # The history beside it: the line written before the first write, then the outcome,
    # both naming the copy, verified, status 0; --history prints the outcome line alone.
    history=$(dirname "$(dirname "$copy")")/history.txt
    [ -f "$history" ] || { echo "no history.txt in the data folder" >&2; exit 1; }
    tr -d '\r' <"$history" >"$logs/session-history.txt"
    [ "$(wc -l <"$logs/session-history.txt")" -eq 2 ] || { echo "not two lines in the history" >&2; cat "$logs/session-history.txt" >&2; exit 1; }
    head -n 1 "$logs/session-history.txt" | grep -q "| HUZO    MQT-0140A | 1.00 | .*$name | began | -$" &&
        tail -n 1 "$logs/session-history.txt" | grep -q "| HUZO    MQT-0140A | 1.00 | .*$name | verified | 0 | began [-0-9: ]*Z$" ||
        { echo "the history's lines are not this update's" >&2; cat "$logs/session-history.txt" >&2; exit 1; }
    "$WINE64" "$build/bin/huzoflash.exe" --history 2>/dev/null | tr -d '\r' >"$logs/session-history-printed.txt"
    tail -n 1 "$logs/session-history.txt" | cmp -s - "$logs/session-history-printed.txt" ||
        { echo "--history does not print the update's outcome" >&2; cat "$logs/session-history-printed.txt" >&2; exit 1; }
    echo "history: $(cat "$logs/session-history.txt")"
fi

# ---- 4. No window: --unattended, --list and --record, their exit statuses and the log ----
if picked unattended; then "$here/unattended-e2e.sh" "$build"; fi
echo "== end to end: all passed ($(date +%T))"
