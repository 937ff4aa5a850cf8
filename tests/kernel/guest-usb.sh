# huzoflash against the simulated drive attached by USB: huzo-usb-drive on FunctionFS,
# dummy_hcd's host controller, the kernel's usb-storage (Bulk-Only Transport) and sr
# (sourced by guest.sh in the virtio boot; needs B, T, W, the check helpers, tcmu.sh, usb.sh
# and guest-unattended.sh's helpers).
#   usb_checks PLAIN_DIR
# PLAIN_DIR holds plain.pkg and bin/huzoflash.exe, a win32 build carrying it (empty: the
# update from a program image is left out). Every run uses a drive whose completion wait is
# short (busy=1).

# usb_flashed NAME OUTPUT COMMITS: the update went through to its verification, the drive
# has had COMMITS commits and its flash holds the package it poses as.
usb_flashed() {
    check "$1: the update ends with Firmware Verify ok!!" event "log: Firmware Verify ok!!" "$2" || show "$2"
    check "$1: $3 commits, the flash holds the package" \
        sh -c "grep -qx 'commits $3' '$USB_REPORT' && grep -qx 'flash-holds-package yes' '$USB_REPORT'" \
        || show "$USB_REPORT"
}

# usb_failed NAME EXPECTED-BANK-WRITES: a USB fault during the fourth bank write ended the
# update as failed after writing began (status 4), with no commit and no bank write after
# the one that failed (the drive counts EXPECTED-BANK-WRITES), and the drive's banks as
# they were.
usb_failed() {
    run=$1
    sed -n 's/^log: /   log: /p' "$run.out" | tail -n 3
    check "$run: no Firmware Verify ok!!" lacks "$run.out" "Firmware Verify ok!!"
    check "$run: exit status 4 (failed after writing began) ($(cat "$run.status"))" has "$run.status" 4 || show "$run.out"
    check "$run: no commit, $2 bank writes reached the drive" \
        sh -c "grep -qx 'commits 0' '$USB_REPORT' && grep -qx 'bank-writes $2' '$USB_REPORT'" || show "$USB_REPORT"
    # The parameter area is refreshed before the first bank write: one run of at most 255
    # bytes (its write's length is one byte of the command) may differ.
    check "$run: the drive's flash as before but for the parameter area (only a commit programs the banks)" \
        sh -c "[ -s '$T/$run-flash.before' ] && [ -s '$T/$run-flash.after' ] &&
               cmp -l '$T/$run-flash.before' '$T/$run-flash.after' |
               awk 'NR == 1 { first = \$1 } { last = \$1 } END { exit !(NR == 0 || last - first < 255) }'"
}

# usb_fault NAME TIMEOUT huzo-usb-drive options...: huzoflash --unattended against a drive
# with those faults (bounded by TIMEOUT seconds); its output in NAME.out, status in
# NAME.status. The function is taken down after it.
usb_fault() {
    run=$1 limit=$2; shift 2
    echo "== USB: $run"
    usb_up "$run" --drive busy=1 --dump "$T/$run-flash" "$@" || { fail "$run: the USB drive did not attach"; return 1; }
    timeout "$limit" "$H" --unattended --reinstall --no-backup > "$run.out" 2>&1
    echo $? > "$run.status"
    usb_down
    cp "$run.out" "$W/" 2>/dev/null
}

usb_checks() {
    plain=$1
    started_at=$(date +%s)
    H=$B/huzoflash

    # ---- the carried firmware's update: the commands huzoflash-sim's drive gets reach the
    # drive whole and in order (a 0x5A block with all its 12 bytes: usb-storage passes the
    # length SG_IO gives), and the flash ends as there.
    echo "== USB: a whole update through usb-storage"
    usb_up usb-trace || { fail "USB: the simulated drive did not attach"; return 1; }
    mark=$(wc -l < "$USB_LOG")
    "$H" --unattended --reinstall --no-backup > usb-trace.out 2>&1
    echo $? > usb-trace.status
    usb_down
    sed -n "$((mark + 1)),\$p" "$USB_LOG" | sed -n 's/^[0-9]* cmd: \(.*\) -> .*/\1/p' > usb-trace.trace
    sed -n 's/^cmd: //p' sim-default.txt > usb-sim-trace.txt
    diff usb-sim-trace.txt usb-trace.trace > usb-trace.diff
    cp usb-trace.out usb-trace.trace "$W/"
    usb_flashed "USB" usb-trace.out 1
    check "USB: exit status 0, flash sum as huzoflash-sim's ($sim_sum)" \
        sh -c "grep -qx 0 usb-trace.status && grep -qx 'flash-sum $sim_sum' '$USB_REPORT'" || show "$USB_REPORT"
    check "USB: nothing of huzoflash-sim's trace missing" sh -c "! grep -q '^<' usb-trace.diff" || show usb-trace.diff
    # The rest: the kernel's at each open and close, usb-storage's REQUEST SENSE after each
    # CHECK CONDITION, and the INQUIRY before the history's line that the update began.
    sed -n 's/^> //p' usb-trace.diff | cut -c1-4 | sort | uniq -c | sed 's/^/   other origin: /'
    check "USB: the other commands are only event status, unit ready, medium removal, sense and the INQUIRY" \
        sh -c "! sed -n 's/^> //p' usb-trace.diff | grep -v -e '^4a01' -e '^0000' -e '^1e00' -e '^0300' -e '^1200' | grep -q ."

    # ---- the whole update through usb-storage: the list, a copy, the firmware from a
    # package file and from a program image, and the copy flashed back.
    echo "== USB: the list, a copy, updates from a package and a program image, the restore"
    [ -f "$T/p150.pkg" ] || { "$B/huzo-pkg" sample "$T/p150-banks" --product MQT-0150A > /dev/null &&
        "$B/huzo-pkg" pack "$T/p150.pkg" "$T/p150-banks"/bank[0-7].bin; }
    usb_up usb-update --drive busy=1 --package "$T/p150.pkg" --dump "$T/usb-flash" ||
        { fail "USB: the simulated drive did not attach"; return 1; }
    place=$(readlink -f "/sys/class/block/${USB_NODE#/dev/}/device")
    echo "   $USB_NODE at ${place#/sys/devices/}"
    check "USB: the drive is attached by usb-storage below dummy_hcd" \
        sh -c "case '$place' in */dummy_hcd.*/usb*/host*) [ -e '$place/../../../driver' ] &&
               [ \"\$(basename \"\$(readlink -f '$place/../../../driver')\")\" = usb-storage ] ;; *) false ;; esac"
    "$H" --list --package "$T/p150.pkg" > usb-list.out 2>&1
    echo $? > usb-list.status
    check "USB: --list names the drive as fitting" \
        sh -c "grep -q '^drive: $USB_NODE | .* | fits\$' usb-list.out && grep -qx 0 usb-list.status" || show usb-list.out
    rm -f "$T/usb-copy.pkg"
    "$H" --backup "$T/usb-copy.pkg" --package "$T/p150.pkg" > usb-backup.out 2>&1
    echo $? > usb-backup.status
    check "USB: --backup makes a copy of the drive's firmware" \
        sh -c "grep -qx 0 usb-backup.status && grep -qx 'backup: $USB_NODE to $T/usb-copy.pkg' usb-backup.out" \
        || show usb-backup.out
    check "USB: the copy holds the flash's banks (huzo-pkg check)" "$B/huzo-pkg" check "$T/usb-copy.pkg" > /dev/null
    "$H" --unattended --reinstall --no-backup --package "$T/p150.pkg" > usb-package.out 2>&1
    echo "   from a package: status $?"
    served_report "$USB_REPORT" "$USB_PID"
    usb_flashed "USB, from a package" usb-package.out 1
    check "USB, from a package: the flash changed" sh -c "! cmp -s '$T/usb-flash.before' '$T/usb-flash.now'"
    if [ -n "$plain" ] && [ -f "$plain/bin/huzoflash.exe" ]; then
        "$H" --unattended --reinstall --no-backup --package "$plain/bin/huzoflash.exe" > usb-image.out 2>&1
        echo "   from a program image: status $?"
        served_report "$USB_REPORT" "$USB_PID"
        usb_flashed "USB, from a program image" usb-image.out 2
        commits=3
    else
        echo "skip - USB, the firmware from a win32 image (no win32 build with plain.pkg)"
        commits=2
    fi
    "$H" --unattended --reinstall --no-backup --package "$T/usb-copy.pkg" > usb-restore.out 2>&1
    echo "   the restore: status $?"
    usb_down
    cp usb-list.out usb-backup.out usb-package.out usb-image.out usb-restore.out "$W/" 2>/dev/null
    check "USB, the restore: ends with Firmware Verify ok!!, $commits commits" \
        sh -c "grep -qx 'log: Firmware Verify ok!!' usb-restore.out && grep -qx 'commits $commits' '$USB_REPORT'" \
        || { show usb-restore.out; show "$USB_REPORT"; }
    check "USB, the restore: the flash is as before the first update, byte for byte" \
        sh -c "[ -s '$T/usb-flash.before' ] && cmp '$T/usb-flash.before' '$T/usb-flash.after'"

    # ---- faults at the USB level, each during the fourth bank write (bank 3)
    usb_fault usb-stall 60 --usb-stall 'WriteFlash#4'
    usb_failed usb-stall 3
    check "usb-stall: the bank write stalled" grep -q 'usb: stall: WriteFlash#4' "$USB_LOG"

    usb_fault usb-residue 60 --usb-residue 'WriteFlash#4'
    usb_failed usb-residue 4
    check "usb-residue: the status wrapper reported the residue" grep -q 'usb: residue .* WriteFlash#4' "$USB_LOG"

    usb_fault usb-gone 60 --usb-gone 'WriteFlash#4'
    usb_failed usb-gone 3
    check "usb-gone: the device left in the bank write" grep -q 'usb: gone: WriteFlash#4 after' "$USB_LOG"

    # The program gives each command 60 s; the function holds the bank write until the host
    # gives up on it and resets the device.
    usb_fault usb-timeout 150 --fault 'WriteFlash#4:hang' --hold-seconds 140
    usb_failed usb-timeout 3
    check "usb-timeout: the host reset the device and the held bank write was dropped" \
        grep -q 'usb: WriteFlash#4 dropped by the host' "$USB_LOG" || show "$USB_LOG"

    usb_return_checks
    echo "   the USB runs took $(( $(date +%s) - started_at )) s"
}

# A USB drive that leaves the bus right after the commit: taken off 5 s and connected again
# (the completion wait finds it at the same USB port and the read-back verifies it), and
# never connected again (status 10 after the wait's 120 s). The SCSI target's LUN that never
# comes back runs beside the latter.
usb_return_checks() {
    echo "== USB: a drive that leaves after the commit and comes back"
    rm -rf "$T/usb-return.mark" "$T/usb-return-data"
    usb_up usb-return --drive busy=1 --mark-on 'WriteFlash#9' --mark "$T/usb-return.mark" ||
        { fail "usb-return: the USB drive did not attach"; return 1; }
    old_node=$USB_NODE
    old_place=$(readlink -f "/sys/class/block/${USB_NODE#/dev/}/device")
    XDG_DATA_HOME=$T/usb-return-data "$H" --unattended --reinstall --no-backup > usb-return.out 2>&1 &
    pid=$!
    wait_mark "$T/usb-return.mark" || fail "usb-return: the drive never saw the commit"
    usb_disconnect
    gone=no; [ -e "$old_node" ] || gone=yes
    sleep 5
    usb_connect || fail "usb-return: the device did not come back"
    new_place=$(readlink -f "/sys/class/block/${USB_NODE#/dev/}/device")
    wait "$pid"
    echo $? > usb-return.status
    usb_down
    cp usb-return.out "$W/" 2>/dev/null
    usb_flashed usb-return usb-return.out 1
    echo "   $old_node (${old_place#/sys/devices/}) came back as $USB_NODE (${new_place#/sys/devices/})"
    check "usb-return: the old node went away, the drive came back at the same USB port" \
        sh -c "[ $gone = yes ] && [ '${old_place%%/host*}' = '${new_place%%/host*}' ]"
    check "usb-return: exit status 0 ($(cat usb-return.status))" has usb-return.status 0 || show usb-return.out
    check "usb-return: the system error of the gone node shown at most once" \
        sh -c "[ \$(grep -c 'No such device' usb-return.out) -le 1 ]"
    check "usb-return: the history names the new node, verified" \
        grep -qE " \| $USB_NODE \| .* \| verified \| 0( \| began .*)?\$" "$T/usb-return-data/huzoflash/history.txt" \
        || show "$T/usb-return-data/huzoflash/history.txt"

    echo "== a drive that leaves after the commit and never comes back: the SCSI target and USB side by side"
    rm -rf "$T/usb-never.mark" "$T/tcmu-never.mark" "$T/tcmu-never.gone" "$T/usb-never-data" "$T/tcmu-never-data"
    # The SCSI target's run in the background (its own copies of the tcmu_* variables), in a
    # network namespace of its own: the single-instance lock (an abstract socket) would keep
    # the second program from running beside the first otherwise. The USB drive comes once
    # the LUN has gone: the scan of the NT family's table (which the Linux build shares) keeps
    # four drives, and QEMU's are three. While the first program waits, the second drive, of
    # the same model, comes at another place: it is not taken for the one that left.
    (
        tcmu_up 0 tcmu-never --drive busy=1 --mark-on 'WriteFlash#9' --mark "$T/tcmu-never.mark" || exit 1
        XDG_DATA_HOME=$T/tcmu-never-data unshare --net "$H" --unattended --reinstall --no-backup --device "$TCMU_NODE" \
            > tcmu-never.out 2>&1 &
        pid=$!
        wait_mark "$T/tcmu-never.mark"
        tcmu_unlink
        touch "$T/tcmu-never.gone"
        wait "$pid"
        echo $? > tcmu-never.status
        tcmu_down
    ) &
    tcmu_never=$!
    n=0
    until [ -e "$T/tcmu-never.gone" ] || [ $n -gt 900 ]; do n=$((n + 1)); sleep 0.1; done
    [ -e "$T/tcmu-never.gone" ] || fail "tcmu-never: the drive never saw the commit"
    usb_up usb-never --drive busy=1 --mark-on 'WriteFlash#9' --mark "$T/usb-never.mark" ||
        { fail "usb-never: the USB drive did not attach"; wait "$tcmu_never"; return 1; }
    XDG_DATA_HOME=$T/usb-never-data "$H" --unattended --reinstall --no-backup --device "$USB_NODE" > usb-never.out 2>&1 &
    pid=$!
    wait_mark "$T/usb-never.mark" || fail "usb-never: the drive never saw the commit"
    usb_disconnect
    wait "$pid"
    echo $? > usb-never.status
    usb_down
    wait "$tcmu_never"
    cp usb-never.out tcmu-never.out "$W/" 2>/dev/null
    for run in usb-never tcmu-never; do
        check "$run: exit status 10, written and not verified ($(cat $run.status 2>/dev/null))" has $run.status 10 \
            || show $run.out
        check "$run: told once that the firmware was written and could not be checked" \
            sh -c "[ \$(grep -c 'could not be checked' $run.out) = 1 ] && grep -q 'huzoflash --backup FILE' $run.out" \
            || show $run.out
        check "$run: the system error of the gone node shown at most once" \
            sh -c "[ \$(grep -c 'No such device' $run.out) -le 1 ]"
        check "$run: the history says written, not verified" \
            grep -qE " \| written, not verified \| 10( \| began .*)?\$" "$T/$run-data/huzoflash/history.txt" \
            || show "$T/$run-data/huzoflash/history.txt"
    done
}
