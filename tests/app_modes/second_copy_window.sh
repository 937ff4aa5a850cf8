#!/bin/sh
# A second huzoflash window, started while another copy holds the machine's single-instance
# lock, ends silently with 0 before its drive scan: strace shows it never lists /dev or
# opens an optical node (the scan's INQUIRY would reach a drive the first copy is flashing).
# usage: second_copy_window.sh HUZOFLASH
set -eu
program=$1
work=$(mktemp -d)
trap 'kill "$holder" 2>/dev/null || true; rm -rf "$work"' EXIT

# The first copy, as far as the lock goes: the abstract socket the program binds.
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind("\0HUZOFlash.MyAPP")
print("held", flush=True)
time.sleep(60)
' >"$work/holder" &
holder=$!
for _ in $(seq 100); do grep -q held "$work/holder" && break; sleep 0.1; done
grep -q held "$work/holder" || { echo "the lock could not be held for the test"; exit 1; }

status=0
QT_QPA_PLATFORM=offscreen strace -f -qq -o "$work/trace" -e trace=open,openat,openat2 \
    "$program" --log "$work/log" || status=$?
[ "$status" -eq 0 ] || { echo "second copy ended with $status, expected 0"; exit 1; }
if grep -E '"/dev"|"/dev/sr|"/dev/sg' "$work/trace"; then
    echo "the second copy scanned the drives"
    exit 1
fi
# It did start (the trace holds the program's own log file), so the check above saw a run.
grep -q "$work/log" "$work/trace" || { echo "no trace of the program's run"; exit 1; }
if grep -q '^drive:' "$work/log"; then echo "the second copy logged scanned drives"; exit 1; fi
echo "second copy ended with 0 before any drive scan"
