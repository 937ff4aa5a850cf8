# An update killed outright, and what the programs after it say and do on the same drive
# (sourced by guest-unattended.sh; needs B, T, W, H, vendor_product, revision, the
# check helpers, tcmu.sh and guest-unattended.sh's polling, wait_mark, given_back, event).
#   journal_checks
# The simulated drive starts at an older revision and, as a real drive restarting into the
# firmware it was flashed with, reports the package's identity once a commit has programmed
# its flash (restart=takes-flash). huzoflash --unattended is killed (SIGKILL) while the drive
# holds the fourth bank write (bank 3); then, with the handler still running: --list shows
# the update that did not finish, --history says so, --unattended updates the drive and
# closes it, and a second --unattended leaves the drive as it is (status 9) with no write
# command reaching it.

# writes FROM: the write commands (bank writes, commit, parameter-area writes) in the
# handler's log after its line FROM.
writes() { sed -n "$(($1 + 1)),\$p" "$TCMU_LOG" | grep -c ' cmd: 5a00384855a[02]'; }

journal_checks() {
    echo "== an update killed while the drive holds bank 3, then the next programs"
    data=$T/journal-data
    node_name=
    rm -rf "$data" "$T/journal.mark"
    tcmu_up 0 journal --drive busy=1,revision=0.90,restart=takes-flash --mark-on 'WriteFlash#4' \
        --mark "$T/journal.mark" --mark-hold-ms 10000 || { fail "journal: the simulated drive did not attach"; return 1; }
    node_name=${TCMU_NODE#/dev/}
    # The drive's identification as the history keeps it, and the firmware's identity.
    idn=$(printf '%s' "$vendor_product" | sed 's/ *$//')
    firmware=$vendor_product$revision
    before=$(polling)

    XDG_DATA_HOME=$data "$H" --unattended --no-backup --log "$T/journal-killed.log" > journal-killed.out 2>&1 &
    pid=$!
    wait_mark "$T/journal.mark" || fail "journal: the drive never saw the fourth bank write"
    during=$(polling)
    kill -s KILL "$pid"
    # The process ends once the command it waits on is answered.
    sleep 0.2
    rm -f "$T/journal.mark"
    wait "$pid"
    killed=$?
    # What the kill left: the node's opens and the lock go with the process; the polling
    # value stays kept under /run/huzoflash for the next program to write back.
    kept=$(cat "/run/huzoflash/$node_name" 2>/dev/null)
    left_polling=$(polling)
    check "journal: the killed program ended by SIGKILL (status $killed, 137 expected)" test "$killed" = 137 \
        || show journal-killed.out
    check "journal: four bank writes reached the drive, no commit" \
        sh -c "[ \$(grep -c ' cmd: 5a00384855a0050[0-7]' '$TCMU_LOG') = 4 ] && ! grep -q ' cmd: 5a00384855a00[45][ef]' '$TCMU_LOG'"
    check "journal: right after the kill the drive's exclusive hold is released" \
        python3 -c "import os, sys; os.close(os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL))" "$TCMU_NODE"
    check "journal: ... and the lock on its polling is free" flock -n "/run/huzoflash/$node_name.lock" true
    check "journal: ... its polling still paused, the value to restore kept ($before, $during, $left_polling, kept '$kept')" \
        sh -c "[ '$during' = 0 ] && [ '$left_polling' = 0 ] && [ '$kept' = '$before' ]"

    # --list: the update that did not finish, before the drive lines; the drive still reports
    # its old revision. (It writes the kept polling value back.)
    XDG_DATA_HOME=$data "$H" --list > journal-list.out 2>&1
    list_status=$?
    unfinished=$(grep -n '^unfinished: ' journal-list.out | head -n 1 | cut -d: -f1)
    first_drive=$(grep -n '^drive: ' journal-list.out | head -n 1 | cut -d: -f1)
    check "journal: --list shows unfinished: DEVICE | IDENTIFICATION | TIME | FIRMWARE before the drive lines" \
        sh -c "[ \$(grep -c '^unfinished: ' journal-list.out) = 1 ] && [ -n '$unfinished' ] && [ -n '$first_drive' ] &&
               [ '$unfinished' -lt '$first_drive' ] &&
               grep -qE '^unfinished: $TCMU_NODE \\| $idn \\| [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}Z \\| $firmware\$' journal-list.out" \
        || show journal-list.out
    check "journal: --list: the drive at its old revision, fitting, status 0 ($list_status)" \
        sh -c "[ $list_status = 0 ] && grep -qxF 'drive: $TCMU_NODE | $vendor_product | 0.90 | identity yes | code yes | fits' journal-list.out"
    given_back "journal: after --list"
    check "journal: --list wrote the killed program's polling value back ($(polling))" test "$(polling)" = "$before"

    XDG_DATA_HOME=$data "$H" --history > journal-history.out 2>&1
    history_status=$?
    check "journal: --history says did not finish (status $history_status)" \
        sh -c "[ $history_status = 0 ] && [ \$(wc -l < journal-history.out) = 1 ] &&
               grep -qE '^[^|]+ \\| $TCMU_NODE \\| $idn \\| [^|]+ \\| $firmware \\| none \\| did not finish \\| -\$' journal-history.out" \
        || show journal-history.out

    # --unattended again: it updates the drive (no --reinstall needed), which closes the update.
    XDG_DATA_HOME=$data "$H" --unattended --no-backup --log "$T/journal-again.log" > journal-again.out 2>&1
    again_status=$?
    check "journal: --unattended says the unfinished update on standard error" \
        grep -q "^huzoflash: unfinished: $TCMU_NODE | " journal-again.out || show journal-again.out
    check "journal: --unattended updates the drive: Firmware Verify ok!!, status 0 ($again_status)" \
        sh -c "[ $again_status = 0 ] && grep -qxF 'log: Firmware Verify ok!!' journal-again.out && grep -qx 'exit: 0' journal-again.out" \
        || show journal-again.out
    check "journal: its outcome line closes the update (verified, with its began time)" \
        sh -c "tail -n 1 '$data/huzoflash/history.txt' | grep -qE ' \\| $TCMU_NODE \\| .* \\| verified \\| 0 \\| began [^|]+\$'" \
        || show "$data/huzoflash/history.txt"
    XDG_DATA_HOME=$data "$H" --list > journal-list2.out 2>&1
    check "journal: the next --list has no unfinished: line; the restarted drive reports the package's identity" \
        sh -c "! grep -q '^unfinished: ' journal-list2.out &&
               grep -qxF 'drive: $TCMU_NODE | $vendor_product | $revision | identity yes | code yes | fits' journal-list2.out" \
        || show journal-list2.out

    # A second --unattended: the drive runs the firmware; nothing is written to it.
    from=$(wc -l < "$TCMU_LOG")
    XDG_DATA_HOME=$data "$H" --unattended --no-backup --log "$T/journal-already.log" > journal-already.out 2>&1
    already_status=$?
    sleep 0.2
    to=$(wc -l < "$TCMU_LOG")
    asked=$(sed -n "$((from + 1)),\$p" "$TCMU_LOG" | grep -c ' cmd: ')
    check "journal: a second --unattended ends with 9 and the already: line ($already_status)" \
        sh -c "[ $already_status = 9 ] && grep -qxF 'already: $TCMU_NODE | $firmware' journal-already.out && grep -qx 'exit: 9' journal-already.out" \
        || show journal-already.out
    check "journal: ... no write command reached the drive ($(writes "$from") of $asked commands, lines $from-$to)" \
        sh -c "[ $asked -gt 0 ] && [ $(writes "$from") = 0 ]"
    check "journal: ... and the history has no line more" \
        test "$(grep -c . "$data/huzoflash/history.txt")" = 3
    given_back "journal: at the end"
    tcmu_down
    check "journal: the handler counted 12 bank writes and one commit; the flash holds the package" \
        sh -c "grep -qx 'bank-writes 12' '$TCMU_REPORT' && grep -qx 'commits 1' '$TCMU_REPORT' &&
               grep -qx 'flash-holds-package yes' '$TCMU_REPORT'" || show "$TCMU_REPORT"
    cp journal-killed.out journal-list.out journal-history.out journal-again.out journal-list2.out journal-already.out \
        "$data/huzoflash/history.txt" "$W/" 2>/dev/null
}
