# The installed program driven as a person drives it (sourced by guest.sh in the virtio
# boot; needs B, T, W, the check helpers and tcmu.sh):
#   person_checks DEB_ROOT
# DEB_ROOT holds the Debian package's files (dpkg-deb -x): its huzoflash, which carries no
# firmware, is started as its desktop entry's Exec line says, under Xvfb, as a user who is
# not root and is in the drives' group (the nodes' group and mode as udev leaves them), and
# is driven with xdotool by window names, clicks and keys. A screenshot of each step goes to
# $W/person-*.png.

PERSON_UID=1000
CDROM_GID=24
X=:7

# xd ARGS: xdotool, bounded (its --sync waits for ever on a window that never gets there).
xd() { DISPLAY=$X timeout 20 xdotool "$@" 2>/dev/null; }
# shot NAME: the whole screen, as the person sees it (once what just showed is painted).
shot() { sleep 1; DISPLAY=$X timeout 30 import -window root "$W/person-$1.png" 2>/dev/null; }
# visible_windows: "ID NAME" of every visible window with a name. (Every process started in
# the guest costs its one emulated processor dearly: the looks are a second or more apart,
# or they would starve the program they look at.)
visible_windows() {
    DISPLAY=$X xwininfo -root -tree 2>/dev/null |
        sed -n 's/^ *\(0x[0-9a-f]*\) "\(.*\)": .*/\1 \2/p' > "$T/person-tree"
    for id in $(xd search --onlyvisible --name .); do
        printf '0x%x\n' "$id"
    done | grep -wFf - "$T/person-tree"
}
# window_named NAME: the id of a visible window of that name (none: empty).
window_named() { visible_windows | awk -v n="$1" '{ id = $1; sub(/^[^ ]* /, "") } $0 == n { print id; exit }'; }
# wait_window NAME SECONDS: waits (bounded) for that window and prints its id.
wait_window() {
    until_s=$(($(date +%s) + $2))
    while [ "$(date +%s)" -le "$until_s" ]; do
        id=$(window_named "$1")
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 1.5
    done
    return 1
}
# gone ID SECONDS: waits (bounded) until that window is no longer visible.
gone() {
    until_s=$(($(date +%s) + $2))
    while visible_windows | grep -q "^$1 " && [ "$(date +%s)" -le "$until_s" ]; do sleep 1; done
}
# press ID KEY...: the keys to that window, as typed (XTEST) with its focus.
press() { id=$1; shift; xd windowfocus --sync "$id" && xd key --delay 50 "$@"; }
# choose_file ID PATH: the path typed into the file dialog's name field, then Return; typed
# again (the field emptied first) while the dialog stays, at most three times: a dialog
# just shown may not yet take keys. False when the dialog is still there.
choose_file() {
    for attempt in 1 2 3; do
        xd windowfocus --sync "$1" && xd key ctrl+a BackSpace && xd type --delay 20 "$2" && sleep 0.3 && xd key Return
        gone "$1" 20
        visible_windows | grep -q "^$1 " || return 0
        echo "   the file dialog still asks after typing ($attempt)"
    done
    return 1
}
# click ID X Y: a left click at X, Y inside the window.
click() { xd mousemove --window "$1" "$2" "$3" click 1; }

# The places of the main window's controls (its client area, as the window sets it).
SELECT_FILE_X=276 SELECT_FILE_Y=97   # "..." beside "Select File :"
START_X=86 START_Y=140
EXIT_X=222 EXIT_Y=140

# start_person NAME: huzoflash as the menu starts it (the Exec line without a file), as the
# user, in the background: PERSON_PID; its output in $T/NAME.out.
start_person() {
    # shellcheck disable=SC2086
    setpriv --reuid=$PERSON_UID --regid=$PERSON_UID --groups=$CDROM_GID \
        env -i PATH="$PERSON_ROOT/usr/bin:/usr/bin:/bin" HOME="$PERSON_HOME" XDG_RUNTIME_DIR="$PERSON_RUNTIME" \
        DISPLAY=$X QT_QPA_PLATFORM=xcb LANG=C.UTF-8 $PERSON_EXEC > "$T/$1.out" 2>&1 &
    PERSON_PID=$!
}

# boxes_after SECONDS: answers every box that shows (Return: its default button) until none
# has shown for SECONDS or the program has ended; prints one line per box ("NAME"), a
# screenshot of the first one. The main window (by its titles) and the file dialog are not
# boxes.
boxes_after() {
    quiet_until=$(($(date +%s) + $1)) seen=
    while [ "$(date +%s)" -le "$quiet_until" ] && kill -0 "$PERSON_PID" 2>/dev/null; do
        box=$(visible_windows | awk -v main="$PERSON_MAIN" '{ id = $1; sub(/^[^ ]* /, "") }
            id != main && $0 != "Select File" && $0 != "HUZOFlash V1.12" && $0 !~ /Firmware Updater$/ { print id " " $0; exit }')
        if [ -n "$box" ]; then
            echo "${box#* }"
            [ -z "$seen" ] && shot "$PERSON_STEP-box"
            seen=1
            press "${box%% *}" Return
            gone "${box%% *}" 20
            quiet_until=$(($(date +%s) + $1))
        else
            sleep 1.5
        fi
    done
}

# drive_commands FROM: the handler's command lines after line FROM of its log.
drive_commands() { sed -n "$(($1 + 1)),\$p" "$TCMU_LOG" | sed -n 's/^[0-9]* cmd: \(.*\) -> .*/\1/p'; }
# drive_report: the handler's report now (and its flash in $T/person-flash.now).
drive_report() { served_report "$TCMU_REPORT" "$TCMU_PID"; }
# main_pixels NAME: the main window's picture without its buttons (whose focus frame follows
# the clicks) into $T/NAME.png: the drive list, the firmware's identity, the log, the status.
main_pixels() {
    # (Taken with the window active: an inactive window draws its selection in another colour.)
    xd windowfocus "$PERSON_MAIN"
    sleep 1
    DISPLAY=$X timeout 30 import -window "$PERSON_MAIN" "$T/$1-full.png" 2>/dev/null &&
        convert "$T/$1-full.png" -fill black -draw 'rectangle 260,80 297,127' -draw 'rectangle 0,122 297,159' \
            "$T/$1.png" 2>/dev/null
}

# update_by_person STEP LINES: Start pressed; the copy, the update and its verification; the
# box that names the copy answered, the restart declined. The history then has LINES lines,
# the last one verified with the copy named in the box (PERSON_COPY); the handler's report
# is made.
update_by_person() {
    step=$1
    mark=$(wc -l < "$TCMU_LOG")
    ls "$PERSON_DATA"/backups > "$T/person-copies-before" 2>/dev/null
    click "$PERSON_MAIN" $START_X $START_Y
    t0=$(date +%s) copybox= said=$t0
    while [ $(($(date +%s) - t0)) -lt 600 ]; do
        copybox=$(window_named Information) && [ -n "$copybox" ] && break
        other=$(visible_windows | grep -v -e "^$PERSON_MAIN " -e ' Information$')
        [ -n "$other" ] && { echo "   a box during the update: $other"; break; }
        if [ $(($(date +%s) - said)) -ge 30 ]; then
            said=$(date +%s)
            echo "   $((said - t0)) s: $(($(wc -l < "$TCMU_LOG") - mark)) commands"
        fi
        sleep 2
    done
    [ -n "$copybox" ] && { shot "$step-copy"; press "$copybox" Return; gone "$copybox" 20; }
    restart=$(wait_window Warning 60) && { shot "$step-restart"; press "$restart" Escape; gone "$restart" 20; }
    shot "$step-done"
    echo "   the update and its boxes took $(($(date +%s) - t0)) s"
    drive_commands "$mark" > "person-$step.cmds"
    drive_report
    PERSON_COPY=$(ls "$PERSON_DATA"/backups 2>/dev/null | grep -vxFf "$T/person-copies-before")
    [ -n "$PERSON_COPY" ] && PERSON_COPY=$PERSON_DATA/backups/$PERSON_COPY
    history=$(tail -n 1 "$PERSON_DATA/history.txt" 2>/dev/null)
    # Each update adds the line that it began, then its outcome.
    outcomes=$(grep -vc '| began | -$' "$PERSON_DATA/history.txt" 2>/dev/null)
    check "$step: after Firmware Verify ok!!, the box naming the copy" test -n "$copybox"
    check "$step: then the restart question, declined" test -n "$restart"
    check "$step: the window stays, its title as before" test -n "$(window_named "$PERSON_TITLE")"
    check "$step: a new copy, named in the history's line: verified ($history)" \
        sh -c "[ -f '$PERSON_COPY' ] && [ '$outcomes' = $2 ] &&
               echo '$history' | grep -qF '| $PERSON_COPY | verified | 0'"
    reads=$(awk '/^5a00384855a0/ { exit } /^5a0038485511/ { n++ } END { print n + 0 }' "person-$step.cmds")
    check "$step: the whole flash read for the copy before the first write ($reads pieces)" test "$reads" -ge 408
}

person_checks() {
    PERSON_ROOT=$1
    started_at=$(date +%s)
    desktop=$PERSON_ROOT/usr/share/applications/org.huzoflash.HUZOFlash.desktop
    # From the menu: the Exec line without a file (its field codes stand for nothing then).
    PERSON_EXEC=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ *%[fFuU]//g')
    [ -x "$PERSON_ROOT/usr/bin/huzoflash" ] && [ -n "$PERSON_EXEC" ] ||
        { fail "person: no packaged huzoflash or desktop entry in $PERSON_ROOT"; return 1; }
    PERSON_HOME=$T/person-home PERSON_RUNTIME=$T/person-runtime
    PERSON_DATA=$PERSON_HOME/.local/share/huzoflash
    PERSON_TITLE="MQT-0140A Firmware Updater"
    mkdir -p "$PERSON_HOME" "$PERSON_RUNTIME"
    chown "$PERSON_UID:$PERSON_UID" "$PERSON_HOME" "$PERSON_RUNTIME"
    chmod 0700 "$PERSON_RUNTIME"
    # The packages the person picks: the drive's model, and another model. Two banks each:
    # the whole update through the kernel is the unattended runs' to show; here every
    # update reads the drive's flash for the copy and again for its verification.
    "$B/huzo-pkg" sample "$T/person-banks" --product MQT-0140A > /dev/null &&
        "$B/huzo-pkg" pack "$T/person.pkg" "$T/person-banks"/bank[01].bin
    "$B/huzo-pkg" sample "$T/other-banks" --product MQT-0150A > /dev/null &&
        "$B/huzo-pkg" pack "$T/other.pkg" "$T/other-banks"/bank[01].bin
    chmod 0644 "$T/person.pkg" "$T/other.pkg"
    # Every optical drive's node as udev leaves it: the drives' group may open it.
    chgrp "$CDROM_GID" /dev/sr*; chmod 0660 /dev/sr*

    Xvfb $X -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
    xpid=$!
    n=0; until DISPLAY=$X xdpyinfo > /dev/null 2>&1 || [ $n -gt 40 ]; do n=$((n + 1)); sleep 0.25; done

    # ---- from the menu with no drive of the package's model in the machine
    echo "== person: huzoflash from the menu, no fitting drive"
    PERSON_STEP=nodrive PERSON_MAIN=none
    start_person nodrive
    : > nodrive.boxes
    warning=
    if dialog=$(wait_window "Select File" 180); then
        shot nodrive-file
        choose_file "$dialog" "$T/person.pkg"
        if warning=$(wait_window WARNING 90); then
            press "$warning" Return
            gone "$warning" 20
            boxes_after 10 > nodrive.boxes
        fi
        until_s=$(($(date +%s) + 20))
        while kill -0 "$PERSON_PID" 2>/dev/null && [ "$(date +%s)" -le "$until_s" ]; do sleep 0.5; done
    fi
    kill -0 "$PERSON_PID" 2>/dev/null && { visible_windows; kill "$PERSON_PID"; }
    wait "$PERSON_PID"
    status=$?
    check "no drive: the file dialog asks" test -n "$dialog"
    check "no drive: the warning, then one box ($(tr '\n' ' ' < nodrive.boxes))" \
        sh -c "[ -n '$warning' ] && echo ERROR | cmp -s - nodrive.boxes" || show "$T/nodrive.out"
    check "no drive: the program ends with 0 ($status)" test "$status" = 0
    cp "$T/nodrive.out" "$W/person-nodrive.out"

    # ---- the drive of the package's model, behind the kernel's SCSI target
    tcmu_up 0 person --drive busy=1 --package "$T/person.pkg" --dump "$T/person-flash" ||
        { fail "person: the simulated drive did not attach"; kill "$xpid"; return 1; }
    chgrp "$CDROM_GID" "$TCMU_NODE"; chmod 0660 "$TCMU_NODE"

    echo "== person 1: the file dialog, a package, the warning, the list"
    PERSON_STEP=1 PERSON_MAIN=none
    mark=$(wc -l < "$TCMU_LOG")
    start_person person
    dialog=$(wait_window "Select File" 180) && { shot 1-file; choose_file "$dialog" "$T/person.pkg"; }
    warning=$(wait_window WARNING 90) && { shot 1-warning; press "$warning" Return; }
    PERSON_MAIN=$(wait_window "$PERSON_TITLE" 30)
    shot 1-list
    drive_commands "$mark" > person-1.cmds
    check "1: the file dialog asks" test -n "$dialog"
    check "1: the warning names the package's drive" test -n "$warning"
    check "1: the window lists the drive (its title names the model)" test -n "$PERSON_MAIN" \
        || { visible_windows; show "$T/person.out"; }
    check "1: the drive was asked for its vendor code, nothing written ($(wc -l < person-1.cmds) commands)" \
        sh -c "grep -q '^12' person-1.cmds && ! grep -q '^5a00384855a[02]' person-1.cmds"

    echo "== person 2: Start, verified, the copy's box, the restart declined"
    PERSON_STEP=2
    update_by_person 2 1
    check "2: one commit, the flash holds the package" \
        sh -c "grep -qx 'commits 1' '$TCMU_REPORT' && grep -qx 'flash-holds-package yes' '$TCMU_REPORT'" \
        || show "$TCMU_REPORT"
    first_copy=$PERSON_COPY

    echo "== person 3: '...' and another model's package: one box, the window as it was"
    PERSON_STEP=3
    main_pixels person-3-before
    mark=$(wc -l < "$TCMU_LOG")
    click "$PERSON_MAIN" $SELECT_FILE_X $SELECT_FILE_Y
    dialog=$(wait_window "Select File" 180) && { shot 3-file; choose_file "$dialog" "$T/other.pkg"; }
    boxes_after 10 > person-3.boxes
    shot 3-after
    main_pixels person-3-after
    drive_commands "$mark" > person-3.cmds
    differ="no picture of the window:"
    [ -s "$T/person-3-after.png" ] && differ=$(compare -metric AE "$T/person-3-before.png" "$T/person-3-after.png" null: 2>&1)
    check "3: the file dialog asks" test -n "$dialog"
    check "3: one box ($(tr '\n' ',' < person-3.boxes))" test "$(wc -l < person-3.boxes)" = 1
    check "3: the window stays, its title as it was" test -n "$(window_named "$PERSON_TITLE")"
    check "3: the window shows what it showed ($differ pixels differ)" test "$differ" = 0 \
        || cp "$T/person-3-before.png" "$T/person-3-after.png" "$W/" 2>/dev/null
    check "3: nothing written to the drive" sh -c "! grep -q '^5a00384855a[02]' person-3.cmds"

    echo "== person 4: '...' and the copy made before the first update, Start, verified"
    PERSON_STEP=4
    if ! kill -0 "$PERSON_PID" 2>/dev/null || [ -z "$(window_named "$PERSON_TITLE")" ]; then
        # (The window did not survive the step before: the copy is given to a new one.)
        echo "   the window is gone: the copy goes to the program started anew from the menu"
        boxes_after 15 > /dev/null
        until_s=$(($(date +%s) + 30))
        while kill -0 "$PERSON_PID" 2>/dev/null && [ "$(date +%s)" -le "$until_s" ]; do sleep 0.5; done
        kill -0 "$PERSON_PID" 2>/dev/null && kill "$PERSON_PID"
        wait "$PERSON_PID"
        start_person person-4
        dialog=$(wait_window "Select File" 180)
    else
        click "$PERSON_MAIN" $SELECT_FILE_X $SELECT_FILE_Y
        dialog=$(wait_window "Select File" 180)
    fi
    [ -n "$dialog" ] && { shot 4-file; choose_file "$dialog" "$first_copy"; }
    warning=$(wait_window WARNING 90) && { shot 4-warning; press "$warning" Return; gone "$warning" 20; }
    PERSON_MAIN=$(wait_window "$PERSON_TITLE" 30)
    check "4: the file dialog asks, the warning, the list" sh -c "[ -n '$dialog' ] && [ -n '$warning' ] && [ -n '$PERSON_MAIN' ]"
    update_by_person 4 2
    check "4: one more commit" grep -qx 'commits 2' "$TCMU_REPORT" || show "$TCMU_REPORT"

    # Exit ends the program, with 0.
    click "$PERSON_MAIN" $EXIT_X $EXIT_Y
    until_s=$(($(date +%s) + 30))
    while kill -0 "$PERSON_PID" 2>/dev/null && [ "$(date +%s)" -le "$until_s" ]; do sleep 0.5; done
    kill -0 "$PERSON_PID" 2>/dev/null && kill "$PERSON_PID"
    wait "$PERSON_PID"
    status=$?
    check "Exit: the program ends with 0 ($status)" test "$status" = 0
    tcmu_down
    check "4: the drive's flash is as before the first update, byte for byte over the package's banks" \
        sh -c "[ -s '$T/person-flash.before' ] && cmp '$T/person-flash.before' '$T/person-flash.after'"
    kill "$xpid"; wait "$xpid" 2>/dev/null
    chgrp 0 /dev/sr*; chmod 0600 /dev/sr*
    cp "$T"/person*.out person-*.cmds person-*.boxes "$W/" 2>/dev/null
    echo "   the person's runs took $(( $(date +%s) - started_at )) s"
}
