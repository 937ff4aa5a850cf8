# huzoflash --unattended against the simulated drive behind the kernel's SCSI target, as
# a process is ended or disturbed while it flashes, and with the firmware from a file
# (sourced by guest.sh in the virtio boot; needs B, T, W, the check helpers and tcmu.sh).
#   unattended_checks PLAIN_DIR
# PLAIN_DIR holds plain.pkg and bin/huzoflash.exe, a win32 build carrying it (empty: that
# run is skipped). Every run uses a drive whose completion wait is short (busy=1) and,
# where it compares nothing with a copy, no copy (--no-backup). An update killed outright and
# the runs after it on the same drive: guest-journal.sh.

H=$B/huzoflash
. "$here/guest-journal.sh"

# The kernel's polling of the drive, as the program pauses and gives it back.
polling() { cat "/sys/block/${TCMU_NODE#/dev/}/events_poll_msecs"; }

# wait_mark FILE: until the handler has created it (a bounded wait).
wait_mark() {
    n=0
    until [ -e "$1" ] || [ $n -gt 600 ]; do n=$((n + 1)); sleep 0.05; done
    [ -e "$1" ]
}

# given_back NAME: with the program ended and the drive still there, nothing of its hold
# is left: the node opens exclusively, and /run/huzoflash keeps no polling value to restore
# and no lock that is held.
given_back() {
    check "$1: the drive's exclusive hold is released" \
        python3 -c "import os, sys; os.close(os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL))" "$TCMU_NODE"
    left=$(ls /run/huzoflash 2>/dev/null | grep -v '\.lock$' | tr '\n' ' ')
    check "$1: no polling value left in /run/huzoflash (${left:-none})" test -z "$left"
    held=
    for lock in /run/huzoflash/*.lock; do
        [ -e "$lock" ] && ! flock -n "$lock" true && held="$held $lock"
    done
    check "$1: no lock in /run/huzoflash still held (${held:-none})" test -z "$held"
}

# event LINE FILE: the event line is in the program's output or its --log (time first).
event() { grep -qE "^([-0-9]+ [:0-9]+Z )?$1\$" "$2"; }

# flashed NAME OUTPUT: the update went through to its verification and the drive's flash
# holds the package (the handler's report, written at tcmu_down).
flashed() {
    check "$1: the update ends with Firmware Verify ok!!" event "log: Firmware Verify ok!!" "$2" || show "$2"
    check "$1: one commit, the flash holds the package" \
        sh -c "grep -qx 'commits 1' '$TCMU_REPORT' && grep -qx 'flash-holds-package yes' '$TCMU_REPORT'" \
        || show "$TCMU_REPORT"
}

# signalled NAME SIGNAL NUMBER MARK-ON HOLD-MS DELAY PACKAGE FIRMWARE: huzoflash
# --unattended --package FIRMWARE on a drive posing as PACKAGE; SIGNAL is sent DELAY
# seconds after the handler's mark at MARK-ON, which holds that command until the signal
# has been sent (at most HOLD-MS). The update still ends verified and reports its status;
# then the signal is reported once and ends the process.
signalled() {
    run=$1 signal=$2 number=$3 at=$4 hold=$5 delay=$6 package=$7 firmware=$8
    echo "== $run: $signal at $at"
    rm -f "$T/$run.mark"
    tcmu_up 0 "$run" --drive busy=1 --package "$package" --mark-on "$at" --mark "$T/$run.mark" \
        --mark-hold-ms "$hold" || { fail "$run: the simulated drive did not attach"; return 1; }
    before=$(polling)
    "$H" --unattended --reinstall --no-backup --package "$firmware" --log "$T/$run-program.log" > "$run.out" 2>&1 &
    pid=$!
    wait_mark "$T/$run.mark" || fail "$run: the drive never saw $at"
    during=$(polling)
    sleep "$delay"
    kill -s "$signal" "$pid"
    sleep 0.2
    rm -f "$T/$run.mark"
    # (Not while the handler holds a command: the kernel's open would wait for the drive.)
    mkdir -p mnt
    timeout 10 mount -r "$TCMU_NODE" mnt > "$run.mount" 2>&1
    mounted=$?
    umount mnt 2>/dev/null
    wait "$pid"
    status=$?
    after=$(polling)
    given_back "$run"
    tcmu_down
    cp "$run.out" "$run.mount" "$T/$run-program.log" "$W/" 2>/dev/null
    flashed "$run" "$run.out"
    report="huzoflash: SIG$signal came during the update and was held back until it ended"
    check "$run: ended by the signal after its status line (status $status, 128+$number expected)" \
        sh -c "[ $status = $((128 + number)) ] && grep -qx 'exit: 0' '$run.out'" || show "$run.out"
    check "$run: the signal reported once on standard error, after the status line" \
        sh -c "[ \$(grep -cxF '$report' '$run.out') = 1 ] &&
               [ \$(grep -nxF '$report' '$run.out' | cut -d: -f1) -gt \$(grep -nx 'exit: 0' '$run.out' | cut -d: -f1) ]"
    check "$run: ... and in the log" grep -qF "signal: SIG$signal came during the update" "$T/$run-program.log"
    check "$run: mount of the drive fails as busy during the update ($mounted: $(head -n 1 "$run.mount"))" \
        sh -c "[ $mounted != 0 ] && grep -qi busy '$run.mount'"
    check "$run: polling paused during the update and back afterwards ($before, $during, $after)" \
        sh -c "[ '$during' = 0 ] && [ '$before' = '$after' ]"
}

# no_command NAME STRACE: the program sent no SG_IO at all.
no_command() { check "$1: no SG_IO ($(grep -c SG_IO "$2") seen by strace)" sh -c "! grep -q SG_IO '$2'"; }

unattended_checks() {
    plain=$1
    started_at=$(date +%s)
    # A package of a model other than the carried one, made here as run.sh makes plain.pkg.
    "$B/huzo-pkg" sample "$T/p150-banks" --product MQT-0150A > /dev/null &&
        "$B/huzo-pkg" pack "$T/p150.pkg" "$T/p150-banks"/bank[0-7].bin

    # SIGHUP (a dropped ssh session) while bank 3 is on its way, with the kernel polling
    # the drive every 2 s as a systemd desktop makes it (60-block.rules); the firmware from a
    # package file. Bank 3 is the fourth bank write.
    echo 2000 > /sys/module/block/parameters/events_dfl_poll_msecs
    signalled sighup-bank3 HUP 1 'WriteFlash#4' 10000 0 "$T/p150.pkg" "$T/p150.pkg"
    echo 0 > /sys/module/block/parameters/events_dfl_poll_msecs

    # SIGTERM in the completion wait (a second after the commit, the ninth flash write, was
    # answered); the firmware from a win32 huzoflash.exe carrying a package.
    if [ -n "$plain" ] && [ -f "$plain/bin/huzoflash.exe" ]; then
        signalled sigterm-wait TERM 15 'WriteFlash#9' 0 1 "$plain/plain.pkg" "$plain/bin/huzoflash.exe"
    else
        echo "skip - the firmware from a win32 image, SIGTERM in the completion wait (no win32 build with plain.pkg)"
    fi

    # The output into a pipe whose reader has gone after the first line; the default copy
    # of the drive's firmware into the data folder; while it runs, a second huzoflash (the
    # window and --list) sends nothing to any drive. Then the copy flashed back.
    echo "== a closed output pipe, a copy first, a second program during the update"
    data=$T/data
    rm -rf "$data" "$T/pipe.mark" pipe.status
    # The first bank write is held while the second program runs (at most 15 s, well within
    # the kernel's and the program's time-outs). The reader leaves once the update has begun
    # ("Flashing .."): the next event line has nowhere to go.
    tcmu_up 0 pipe --drive busy=1 --dump "$T/flash" --mark-on 'WriteFlash#1' --mark "$T/pipe.mark" \
        --mark-hold-ms 15000 || { fail "pipe: the simulated drive did not attach"; return 1; }
    before=$(polling)
    { XDG_DATA_HOME=$data "$H" --unattended --reinstall --log "$T/pipe-program.log" 2> pipe.err; echo $? > pipe.status.new
      mv pipe.status.new pipe.status; } | sed '/^log: Flashing \.\.$/q' > pipe.head &
    wait_mark "$T/pipe.mark" || fail "pipe: the drive never saw a bank write"
    during=$(polling)
    mkdir -p -m 0700 "$T/xdg"
    # (Without the first program's lock the window would wait for a user: bounded.)
    XDG_RUNTIME_DIR=$T/xdg QT_QPA_PLATFORM=offscreen timeout 60 strace -f --seccomp-bpf -e trace=ioctl -e signal=none \
        -o second-window.strace "$H" > second-window.out 2> second-window.err
    window_status=$?
    timeout 60 strace -f --seccomp-bpf -e trace=ioctl -e signal=none -o second-list.strace "$H" --list \
        > second-list.out 2>&1
    list_status=$?
    running=no; grep -q 'Z exit: ' "$T/pipe-program.log" || running=yes
    rm -f "$T/pipe.mark"
    n=0
    until [ -s pipe.status ] || [ $n -gt 1200 ]; do n=$((n + 1)); sleep 0.05; done
    after=$(polling)
    given_back pipe
    # The handler's report now, while the drive stays for the restore.
    served_report "$TCMU_REPORT" "$TCMU_PID"
    flashed pipe "$T/pipe-program.log"
    check "pipe: the update changed the drive's flash" sh -c "! cmp -s '$T/flash.before' '$T/flash.now'"
    check "pipe: the reader left once the update had begun" grep -qx 'log: Flashing \.\.' pipe.head
    check "pipe: exit status 0, no signal reported ($(cat pipe.status))" \
        sh -c "grep -qx 0 pipe.status && grep -q 'Z exit: 0\$' '$T/pipe-program.log' && ! grep -q 'came during' pipe.err '$T/pipe-program.log'" \
        || show pipe.err
    check "pipe: polling paused during the update and back afterwards ($before, $during, $after)" \
        sh -c "[ '$during' = 0 ] && [ '$before' = '$after' ]"
    check "second copy: both ended while the update ran" test "$running" = yes
    check "second copy: the window ends with 0" test "$window_status" = 0
    check "second copy: the window says nothing" \
        sh -c "! [ -s second-window.out ] && ! grep -q '^huzoflash' second-window.err" || { show second-window.out; show second-window.err; }
    no_command "second copy: the window" second-window.strace
    check "second copy: --list ends with 5" test "$list_status" = 5 || show second-list.out
    no_command "second copy: --list" second-list.strace
    cp pipe.err pipe.head "$T/pipe-program.log" second-window.strace second-list.strace "$W/"

    copy=$(ls "$data"/huzoflash/backups/* 2>/dev/null | head -n 1)
    check "copy: made in \$XDG_DATA_HOME/huzoflash/backups (${copy#$data/})" test -n "$copy" -a -f "$copy"
    if [ -n "$copy" ]; then
        "$H" --unattended --reinstall --no-backup --package "$copy" > restore.out 2>&1
        echo "   restore: status $?"
        check "restore: the copy flashed back ends with Firmware Verify ok!!" has restore.out "log: Firmware Verify ok!!" \
            || show restore.out
        cp restore.out "$W/"
    fi
    tcmu_down
    check "restore: one more commit" grep -qx 'commits 2' "$TCMU_REPORT" || show "$TCMU_REPORT"
    check "restore: the flash is as before the first update, byte for byte over the package's banks" \
        sh -c "[ -s '$T/flash.before' ] && cmp '$T/flash.before' '$T/flash.after'"
    return_checks
    journal_started=$(date +%s)
    journal_checks
    echo "   the killed update and the runs after it took $(( $(date +%s) - journal_started )) s"
    echo "   the unattended runs took $(( $(date +%s) - started_at )) s"
}

# A drive that drops off the bus right after the commit (the LUN's link removed as the
# commit is answered) and comes back 5 s later under a new node: the completion wait finds
# it again at the same SCSI host, holds it and pauses its polling, and the read-back
# verifies it there. The case where it never comes back (status 10) waits out the whole
# 120 s and runs on the simulated platform with virtual time instead.
return_checks() {
    echo "== a drive that leaves after the commit and comes back under a new node"
    rm -rf "$T/return.mark" "$T/return-data"
    tcmu_up 0 return --drive busy=1 --mark-on 'WriteFlash#9' --mark "$T/return.mark" \
        || { fail "return: the simulated drive did not attach"; return 1; }
    old_node=$TCMU_NODE
    XDG_DATA_HOME=$T/return-data "$H" --unattended --reinstall --no-backup --log "$T/return-program.log" > return.out 2>&1 &
    pid=$!
    wait_mark "$T/return.mark" || fail "return: the drive never saw the commit"
    tcmu_unlink
    gone=no; [ -e "$old_node" ] || gone=yes
    sleep 5
    tcmu_link || fail "return: the LUN did not come back"
    # While the program runs: whether it holds the new node twice (its command descriptor
    # and the exclusive hold) and has the node's polling paused.
    excl=no paused=no
    while kill -0 "$pid" 2>/dev/null; do
        [ "$(ls -l /proc/$pid/fd 2>/dev/null | grep -c " $TCMU_NODE\$")" -ge 2 ] && excl=yes
        [ "$(polling 2>/dev/null)" = 0 ] && paused=yes
        sleep 0.2
    done
    wait "$pid"
    status=$?
    given_back return
    tcmu_down
    cp return.out "$T/return-program.log" "$W/" 2>/dev/null
    flashed return return.out
    check "return: the old node $old_node went away, the drive came back as $TCMU_NODE" \
        sh -c "[ $gone = yes ] && [ '$TCMU_NODE' != '$old_node' ]"
    check "return: exit status 0 ($status)" sh -c "[ $status = 0 ] && grep -qx 'exit: 0' return.out" || show return.out
    check "return: the system error of the gone node shown at most once ($(grep -c 'No such device' return.out))" \
        sh -c "[ \$(grep -c 'No such device' return.out) -le 1 ]"
    check "return: the new node held exclusively ($excl) with its polling paused ($paused)" \
        sh -c "[ $excl = yes ] && [ $paused = yes ]"
    check "return: the history names the new node, verified" \
        grep -qE " \| $TCMU_NODE \| .* \| verified \| 0( \| began .*)?\$" "$T/return-data/huzoflash/history.txt" \
        || show "$T/return-data/huzoflash/history.txt"
}
