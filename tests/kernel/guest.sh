#!/bin/sh
# The checks that run inside the QEMU guest (started by run.sh through boot.sh), as root.
#   guest.sh BIN_DIR virtio|lsi [PLAIN_DIR [PACKAGE_ROOT]]
# BIN_DIR holds huzoflash-sim, huzo-kernel-probe, huzo-tcmu-drive and huzo-usb-drive; PLAIN_DIR a win32
# huzoflash.exe carrying plain.pkg (guest-unattended.sh, guest-usb.sh); PACKAGE_ROOT the Debian package's
# files (guest-person.sh; without it that run is skipped). Prints one line per
# check ("ok   - ..." or "FAIL - ...") and what a failure needs for a look, and exits with
# the number of failed checks. Files for a look afterwards go to $KERNEL_OUT.
B=$1
SET=$2
W=$KERNEL_OUT
T=/tmp/huzo
mkdir -p "$T"
cd "$T" || exit 1
here=$(dirname "$0")
. "$here/tcmu.sh"
. "$here/usb.sh"

fails=0
ok() { echo "ok   - $*"; }
fail() { echo "FAIL - $*"; fails=$((fails + 1)); return 1; }
# check NAME COMMAND...: the command's status decides.
check() {
    name=$1; shift
    if "$@"; then ok "$name"; else fail "$name"; fi
}
has() { grep -qxF -- "$2" "$1"; }
lacks() { ! grep -qF -- "$2" "$1"; }
show() { echo "---- $1"; sed 's/^/    /' "$1"; echo "----"; }
probe() { "$B/huzo-kernel-probe" "$@"; }
nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

# The identity the posing drives carry: the carried package's, as huzoflash-sim shows it.
"$B/huzoflash-sim" --drive default --start --trace > sim-default.txt
ident=$(sed -n 's/^status: //p' sim-default.txt | head -n 1)
vendor_product=$(printf '%s' "$ident" | cut -c1-24)
revision=$(printf '%s' "$ident" | cut -c26-29)
echo "== the carried package fits: '$vendor_product' '$revision'"

# ---------------------------------------------------------------- QEMU's emulated drives
echo "== QEMU's drives ($SET): $(ls /dev/sr* | tr '\n' ' ')"
probe --start > startup.txt 2>&1
case $SET in
    virtio)
        printf '%s\n' "drive: 0|QEMU    QEMU DVD-ROM    |2.5+" "drive: 1|$vendor_product|$revision" \
            "drive: 2|$vendor_product|$revision" > drives.expected ;;
    lsi)
        printf '%s\n' "drive: 0|$vendor_product|$revision" "drive: 1|$vendor_product|$revision" > drives.expected ;;
esac
grep '^drive: ' startup.txt > drives.txt
check "the scan finds every drive in /dev/srN order with its texts" cmp -s drives.expected drives.txt \
    || { show drives.txt; show drives.expected; }
# The posing drives cannot give the maker's vendor code: none fits, and the program says so.
check "no emulated drive fits (the vendor code is missing)" lacks startup.txt "list: "
check "start-up refuses with the exact message" has startup.txt "box: ERROR | Can't find the device to upgrade !! -> ok" \
    || show startup.txt

# The program's own modes without a window.
H=$B/huzoflash
"$H" --list > list.txt 2>&1
status=$?
{
    [ "$SET" = virtio ] && echo "drive: /dev/sr0 | QEMU    QEMU DVD-ROM     | 2.5+ | identity no | code - | no"
    n=1; [ "$SET" = lsi ] && n=0
    for k in $n $((n + 1)); do
        echo "drive: /dev/sr$k | $vendor_product | $revision | identity yes | code no | no"
    done
    echo "exit: 1"
} > list.expected
check "huzoflash --list: every drive in /dev/srN order with its texts, none fits" cmp -s list.expected list.txt \
    || { show list.txt; show list.expected; }
check "huzoflash --list: exit status 1 (no fitting drive)" test "$status" = 1
posing=/dev/sr1; [ "$SET" = lsi ] && posing=/dev/sr0
strace -f -e trace=ioctl -e signal=none -o strace-unattended.txt "$H" --unattended --device "$posing" > unattended.txt 2>&1
status=$?
check "huzoflash --unattended on a posing drive: refused with the exact message" \
    has unattended.txt "box: ERROR | Can't find the device to upgrade !! -> ok" || show unattended.txt
check "huzoflash --unattended on a posing drive: exit status 1" test "$status" = 1
check "huzoflash --unattended: no SG_IO with data out, no write command" \
    sh -c "grep -q SG_IO strace-unattended.txt && ! grep -q -e SG_DXFER_TO_DEV -e 'x55\\\\xa[02]' strace-unattended.txt"
cp strace-unattended.txt "$W/strace-unattended-$SET.txt"

# Nothing that writes reaches an emulated drive: every SG_IO the program makes, seen by strace.
strace -f -e trace=ioctl -e signal=none -o strace.txt "$B/huzo-kernel-probe" --start > /dev/null 2>&1
sgio=$(grep -c 'SG_IO' strace.txt)
check "the program's commands go through SG_IO ($sgio calls)" test "$sgio" -gt 0
check "no SG_IO with data out" lacks strace.txt "SG_DXFER_TO_DEV"
check "no flash or parameter-area write command" \
    sh -c "! grep -E 'cmdp=\"\\\\x5a\\\\x00\\\\x38\\\\x48\\\\x55\\\\xa[02]' strace.txt"
check "no command to descriptor 0" sh -c "! grep -q '^[0-9]* *ioctl(0, SG_IO' strace.txt"
cp strace.txt "$W/strace-startup-$SET.txt"

# The back end's status mapping on real replies: GOOD, CHECK CONDITION with its sense.
disc=/dev/sr2;   [ "$SET" = lsi ] && disc=/dev/sr1
reply() { probe --command "$@" 2>&1; }
r=$(reply "$posing" 120000003200000000000000 in 50)
check "INQUIRY: GOOD is success ($r)" test "$r" = "status: 1 sense: 0/00/00"
r=$(reply "$posing" 000000000000000000000000 none 0)
check "TEST UNIT READY, no disc: CHECK CONDITION 2/3A/00 ($r)" test "$r" = "status: 2 sense: 2/3A/00"
r=$(reply "$disc" 000000000000000000000000 none 0)
check "TEST UNIT READY, a disc in: GOOD ($r)" test "$r" = "status: 1 sense: 0/00/00"
r=$(reply "$posing" 5a00384855a3000000000000 in 16)
check "a vendor page the drive lacks: CHECK CONDITION 5/24/00 ($r)" test "$r" = "status: 2 sense: 5/24/00"
# A data-out command whose block names a length in bytes 7-8 fails at virtio-scsi's host
# adapter (status 0, host_status DID_ERROR): that is a failed command, never a success.
strace -e trace=ioctl -e signal=none -o strace-out.txt "$B/huzo-kernel-probe" --command "$posing" \
    5a00384855a2000301000080 out 128 > out-reply.txt 2>&1
r=$(grep '^status:' out-reply.txt)
if [ "$SET" = virtio ]; then
    check "virtio-scsi: the data-out command ends with host_status DID_ERROR" \
        grep -q 'host_status=0x7' strace-out.txt
    check "virtio-scsi: a host adapter error is a failed command, status 0 ($r)" \
        test "${r#status: 0 }" != "$r"
else
    check "LSI: the data-out command ends without a host error" grep -q 'host_status=0,' strace-out.txt
fi

# Rights: the nodes as the system makes them (root only), then open to everyone.
nobody "$B/huzo-kernel-probe" --start > nobody-closed.txt 2>&1
check "a user who may not open the nodes: no drive in the table" lacks nobody-closed.txt "drive: "
cp nobody-closed.txt "$W/nobody-closed-$SET.txt"
nobody "$B/huzoflash" --unattended > nobody-unattended.txt 2>&1
check "a user who may not open the nodes is told which drives and why" \
    sh -c "grep '^box: ERROR | ' nobody-unattended.txt | grep -F \"Can't open the optical drives (permission denied)\" |
           grep -qF '/dev/sr0: you are not in the group \"root\" that owns it.'" || show nobody-unattended.txt
cp nobody-unattended.txt "$W/nobody-unattended-$SET.txt"
chmod 0666 /dev/sr*
nobody "$B/huzo-kernel-probe" --start > nobody-open.txt 2>&1
check "a user who may open the nodes sees what root sees" cmp -s startup.txt nobody-open.txt \
    || { show nobody-open.txt; }
r=$(nobody "$B/huzo-kernel-probe" --command "$posing" 000000000000000000000000 none 0)
check "... and gets the same replies ($r)" test "$r" = "status: 2 sense: 2/3A/00"
chmod 0600 /dev/sr*

[ "$SET" = virtio ] || { echo "== $fails failed"; exit "$fails"; }

# ---------------------------------------------------------------- the simulated drive
# behind the kernel's SCSI target (TCMU through tcm_loop)
echo "== a whole update through sr, sg and SG_IO to the simulated drive"
# The commands of the same drive under huzoflash-sim. The target passes a 0x5A block on as
# its group's 10 bytes: bytes 10-11 reach the handler as zero.
sed -n 's/^cmd: //p' sim-default.txt | awk '{ c = $1; if (substr(c, 1, 2) == "5a") c = substr(c, 1, 20) "0000"; print c, $2, $3 }' > sim-trace.txt
sim_sum=$(sed -n 's/^drive 0: flash-sum //p' sim-default.txt)
# The runs compare the update's commands with huzoflash-sim's, which makes no copy of the
# drive's firmware first: they update without one (--no-backup).
# updated LOGNAME: the run's program output in $T/LOGNAME.out, the handler's in $W
update() {
    name=$1; shift
    tcmu_up "$@" || { fail "$name: the simulated drive did not attach"; return 1; }
    mark=$(wc -l < "$TCMU_LOG")
    "$B/huzoflash" --unattended --reinstall --no-backup > "$name.out" 2>&1
    echo $? > "$name.status"
    after=$(wc -l < "$TCMU_LOG")
    tcmu_down
    cp "$name.out" "$W/$name.out"
    # The handler's trace lines while the program ran (its own open and close included).
    sed -n "$((mark + 1)),${after}p" "$TCMU_LOG" | sed -n 's/^[0-9]* cmd: \(.*\) -> .*/\1/p' > "$name.trace"
}
# kernel_only TRACE: what the handler received beyond what huzoflash-sim's drive did.
kernel_only() { diff sim-trace.txt "$1" | sed -n 's/^> //p'; }

update tcmu-update 0 tcmu-update
check "the update ends with Firmware Verify ok!!" has tcmu-update.out "log: Firmware Verify ok!!" \
    || show tcmu-update.out
check "one commit, exit status 0" sh -c "grep -qx 'commits 1' '$TCMU_REPORT' && grep -qx 0 tcmu-update.status"
check "flash sum as huzoflash-sim's ($sim_sum)" has "$TCMU_REPORT" "flash-sum $sim_sum" || show "$TCMU_REPORT"
check "the flash holds the package" has "$TCMU_REPORT" "flash-holds-package yes" || show "$TCMU_REPORT"
diff sim-trace.txt tcmu-update.trace > trace.diff
check "nothing of huzoflash-sim's trace missing" sh -c "! grep -q '^<' trace.diff" || show trace.diff
# What is left is the kernel's own, for the program's two opens of the node (the scan's, and
# the exclusive hold from Start to after the last command): GET EVENT STATUS and TEST UNIT
# READY at each open and each close, PREVENT ALLOW MEDIUM REMOVAL at the last close; and
# the program's one INQUIRY (the scan's own) that asks the drive what it is before the
# history's line that the update began (huzoflash-sim writes no history).
# (diff may place a TEST UNIT READY of the program's on either side of the kernel's: the
# lines are compared as a set.)
inquiry=$(grep -m 1 '^12' sim-trace.txt)
kernel_only tcmu-update.trace | sort > kernel-own.txt
{ echo "$inquiry"
  for i in 1 2 3 4; do echo "4a0100001000000008000000 in 8"; done
  for i in 1 2 3 4 5; do echo "000000000000000000000000 none 0"; done
  echo "1e0000000000000000000000 none 0"; } | sort > kernel-own.expected
check "the rest is the kernel's open and close" cmp -s kernel-own.expected kernel-own.txt || { show kernel-own.txt; show trace.diff; }

cp tcmu-update.trace "$W/"

# ---- the Qt program under Xvfb, with the simulated drive in reach
echo "== the Qt program under Xvfb"
if tcmu_up 0 qt; then
    Xvfb :7 -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
    xpid=$!
    sleep 2
    DISPLAY=:7 QT_QPA_PLATFORM=xcb timeout 120 "$B/huzoflash" > qt.txt 2>&1 &
    qpid=$!
    n=0
    until DISPLAY=:7 xwininfo -root -tree 2>/dev/null | grep -q '"WARNING"' || [ $n -gt 60 ]; do n=$((n + 1)); sleep 1; done
    sleep 2
    DISPLAY=:7 xwininfo -root -tree > qt-windows.txt 2>&1
    DISPLAY=:7 import -window root "$W/qt-startup.png" 2>/dev/null
    kill "$qpid" 2>/dev/null; wait "$qpid" 2>/dev/null
    kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null
    tcmu_down
    check "Qt: the start-up warning names the drive (screenshot qt-startup.png)" grep -q '"WARNING"' qt-windows.txt \
        || { show qt-windows.txt; show qt.txt; }
fi

# ---- the kernel polling the drive, as a systemd desktop makes it (60-block.rules)
echo "== the same update with the kernel polling every 2 s"
echo 2000 > /sys/module/block/parameters/events_dfl_poll_msecs
update tcmu-polled 0 tcmu-polled
echo 0 > /sys/module/block/parameters/events_dfl_poll_msecs
check "polled: the update ends with Firmware Verify ok!!" has tcmu-polled.out "log: Firmware Verify ok!!" \
    || show tcmu-polled.out
check "polled: one commit, the flash holds the package" \
    sh -c "grep -qx 'commits 1' '$TCMU_REPORT' && grep -qx 'flash-holds-package yes' '$TCMU_REPORT'"
# Which handler lines are not huzoflash-sim's (their line numbers in the run's trace).
diff sim-trace.txt tcmu-polled.trace | awk '/^[0-9]/ { split($0, p, /[acd]/); split(p[2], q, ","); at = q[1] }
                                            /^>/ { print at; at++ }' > polled-added.txt
first_write=$(grep -n '^5a00384855a0' tcmu-polled.trace | head -n 1 | cut -d: -f1)
commit=$(grep -n '^5a00384855a0' tcmu-polled.trace | tail -n 1 | cut -d: -f1)
last=$(wc -l < tcmu-polled.trace)
others=0; during=0
while read -r k; do
    line=$(sed -n "${k}p" tcmu-polled.trace)
    others=$((others + 1))
    where="before the bank writes"
    [ "$k" -gt "$first_write" ] && where="during the bank writes"
    [ "$k" -gt "$commit" ] && where="after the commit"
    [ "$where" = "during the bank writes" ] && during=$((during + 1))
    echo "   other origin, line $k of $last ($where): $line"
done < polled-added.txt
echo "   $others commands of other origin, $during between the first bank write (line $first_write) and the commit (line $commit)"
check "polled: the other commands are only event status, unit ready and medium removal, and the history's INQUIRY" \
    sh -c "diff sim-trace.txt tcmu-polled.trace | sed -n 's/^> //p' | grep -v -e '^4a01' -e '^000000' -e '^1e00' |
           grep -qvxF '$inquiry' && exit 1;
           [ \$(diff sim-trace.txt tcmu-polled.trace | sed -n 's/^> //p' | grep -cxF '$inquiry') -le 1 ]"
cp tcmu-polled.trace "$W/"

# ---- huzoflash --unattended signalled, its output closed, a second copy beside it, and
# its firmware from files
. "$here/guest-unattended.sh"
unattended_checks "${3:-}"

# ---- the whole update, faults on the bus and a drive that leaves, with the drive on USB
. "$here/guest-usb.sh"
usb_checks "${3:-}"

# ---- failure rows only a kernel produces
echo "== a bank write the drive never answers (cmd_time_out 3 s)"
update tcmu-hang 3 tcmu-hang --fault 'WriteFlash#3:hang' --hold-seconds 5
sed -n 's/^log: /   log: /p' tcmu-hang.out | tail -n 4
check "unanswered bank write: no Firmware Verify ok!!" lacks tcmu-hang.out "Firmware Verify ok!!"
check "unanswered bank write: no commit" has "$TCMU_REPORT" "commits 0" || show "$TCMU_REPORT"
check "unanswered bank write: exit status 4 (failed after writing began)" has tcmu-hang.status 4
check "unanswered bank write: no bank write after it" \
    test "$(grep -c '^5a00384855a0' tcmu-hang.trace)" = 3
check "unanswered bank write: the kernel gave up on it" grep -q 'held 5s' "$TCMU_LOG"

echo "== the drive disappears before its fifth bank write (the handler ends)"
update tcmu-gone 3 tcmu-gone --exit-on 'WriteFlash#5'
sed -n 's/^log: /   log: /p' tcmu-gone.out | tail -n 4
check "drive gone: no Firmware Verify ok!!" lacks tcmu-gone.out "Firmware Verify ok!!"
check "drive gone: four bank writes, no commit" \
    sh -c "grep -qx 'bank-writes 4' '$TCMU_REPORT' && grep -qx 'commits 0' '$TCMU_REPORT'" || show "$TCMU_REPORT"
check "drive gone: exit status 4 (failed after writing began)" has tcmu-gone.status 4

echo "== a reset of the drive right after the commit"
tcmu_up 0 tcmu-reset && {
    sg=/dev/$(ls "/sys/class/block/${TCMU_NODE#/dev/}/device/scsi_generic")
    mark=$(wc -l < "$TCMU_LOG")
    "$B/huzoflash" --unattended --reinstall --no-backup > tcmu-reset.out 2>&1 &
    pid=$!
    n=0
    until grep -q ' cmd: 5a00384855a004e' "$TCMU_LOG" || [ $n -gt 600 ]; do n=$((n + 1)); sleep 0.05; done
    sg_reset -d "$sg" > reset.txt 2>&1; echo "   sg_reset -d $sg: status $?"
    wait "$pid"
    after=$(wc -l < "$TCMU_LOG")
    tcmu_down
    sed -n "$((mark + 1)),${after}p" "$TCMU_LOG" > tcmu-reset.log
    cp tcmu-reset.out tcmu-reset.log "$W/"
    sed -n 's/^log: /   log: /p' tcmu-reset.out | tail -n 4
    grep -n -e 'tmr' -e ' -> 2 6/' tcmu-reset.log | head -n 5 | sed 's/^/   /'
    check "reset after the commit: one commit, none after it" has "$TCMU_REPORT" "commits 1" || show "$TCMU_REPORT"
    check "reset after the commit: no bank write after the commit" \
        test "$(sed -n '/ cmd: 5a00384855a004e/,$p' tcmu-reset.log | grep -c ' cmd: 5a00384855a0')" = 1
}

# ---- the Debian package's program driven as a person drives it
. "$here/guest-person.sh"
if [ -n "${4:-}" ]; then person_checks "$4"; else echo "skip - the person's run (no Debian package's files given)"; fi

echo "== $fails failed"
exit "$fails"
