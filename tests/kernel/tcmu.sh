# The simulated drive behind the kernel's SCSI target, in the guest (sourced by the guest
# scripts; needs B, the folder of the test programs, and W, a writable folder):
#   tcmu_up TIMEOUT_S NAME [huzo-tcmu-drive options...]
#       creates a TCMU device (cmd_time_out TIMEOUT_S; 0 leaves the kernel's 30 s), starts
#       huzo-tcmu-drive on its /dev/uioN with the log W/NAME.log and the report W/NAME.report,
#       exports it through tcm_loop and waits for its /dev/srN: sets TCMU_NODE, TCMU_PID
#   tcmu_unlink, tcmu_link
#       removes the LUN's link (the drive leaves the bus) and links it again (it comes back
#       under a new node, TCMU_NODE)
#   tcmu_down
#       removes the LUN, ends the handler (which writes its report) and removes the device
# and, for either drive program (huzo-tcmu-drive, huzo-usb-drive):
#   served_ready LOG
#       waits (bounded) until the program's log says it is ready
#   served_report REPORT PID
#       the program's report (and its flash dump of now) written while it goes on serving
C=/sys/kernel/config/target
TCMU_WWN=naa.5001405000000001
TCMU_TPG=$C/loopback/$TCMU_WWN/tpgt_1

served_ready() {
    n=0
    until grep -q ready "$1" 2>/dev/null; do
        n=$((n + 1)); [ $n -gt 100 ] && return 1
        sleep 0.1
    done
}

served_report() {
    rm -f "$1"
    kill -USR1 "$2"
    n=0
    until [ -s "$1" ] || [ $n -gt 100 ]; do n=$((n + 1)); sleep 0.05; done
    sleep 0.1
}

tcmu_up() {
    timeout_s=$1; TCMU_NAME=$2; shift 2
    TCMU_LOG=$W/$TCMU_NAME.log; TCMU_REPORT=$W/$TCMU_NAME.report
    rm -f "$TCMU_LOG" "$TCMU_REPORT"
    mkdir -p "$C/core/user_0/cd0"
    printf 'dev_config=huzo/cd0,dev_size=1048576' > "$C/core/user_0/cd0/control"
    [ "$timeout_s" != 0 ] && echo "$timeout_s" > "$C/core/user_0/cd0/attrib/cmd_time_out"
    # Task management (a LUN reset) is shown to the handler too.
    echo 1 > "$C/core/user_0/cd0/attrib/tmr_notification" 2>/dev/null
    echo 1 > "$C/core/user_0/cd0/enable"
    uio=
    for u in /sys/class/uio/uio*; do
        case $(cat "$u/name" 2>/dev/null) in tcm-user/*/cd0/*) uio=$(basename "$u") ;; esac
    done
    [ -n "$uio" ] || { echo "tcmu_up: no uio device"; return 1; }
    "$B/huzo-tcmu-drive" --uio "/dev/$uio" --log "$TCMU_LOG" --report "$TCMU_REPORT" "$@" &
    TCMU_PID=$!
    served_ready "$TCMU_LOG" || { echo "tcmu_up: the handler did not start"; return 1; }
    mkdir -p "$TCMU_TPG/lun/lun_0"
    echo naa.5001405000000002 > "$TCMU_TPG/nexus"
    tcmu_link
}

# tcmu_unlink: the LUN's link removed, as a drive that drops off the bus: its sr node goes
# away while the handler keeps running with its state. tcmu_link: linked again; the drive
# comes back under a new node (TCMU_NODE set to it).
tcmu_unlink() {
    rm -f "$TCMU_TPG/lun/lun_0/cd0"
    n=0
    while [ -e "$TCMU_NODE" ] && [ $n -lt 50 ]; do n=$((n + 1)); sleep 0.1; done
}

tcmu_link() {
    ln -s "$C/core/user_0/cd0" "$TCMU_TPG/lun/lun_0/cd0"
    TCMU_NODE=
    n=0
    while [ -z "$TCMU_NODE" ]; do
        for s in /sys/class/block/sr*; do
            case $(readlink -f "$s") in *tcm_loop*) TCMU_NODE=/dev/$(basename "$s") ;; esac
        done
        [ -n "$TCMU_NODE" ] && [ -e "$TCMU_NODE" ] && break
        TCMU_NODE=
        n=$((n + 1)); [ $n -gt 100 ] && { echo "tcmu_link: no sr node for the LUN"; return 1; }
        sleep 0.1
    done
}

tcmu_down() {
    rm -f "$TCMU_TPG/lun/lun_0/cd0"
    rmdir "$TCMU_TPG/lun/lun_0" 2>/dev/null
    echo NULL > "$TCMU_TPG/nexus" 2>/dev/null
    rmdir "$TCMU_TPG" "$C/loopback/$TCMU_WWN" 2>/dev/null
    kill -TERM "$TCMU_PID" 2>/dev/null
    wait "$TCMU_PID" 2>/dev/null
    rmdir "$C/core/user_0/cd0" "$C/core/user_0" 2>/dev/null
    n=0
    while [ -e "$TCMU_NODE" ] && [ $n -lt 50 ]; do n=$((n + 1)); sleep 0.1; done
    true
}
