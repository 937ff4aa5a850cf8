#!/bin/sh
# Runs qt_lost_display on an X server of its own (Xvfb), which the program kills mid-update.
# usage: lost_display.sh QT_LOST_DISPLAY
set -u
program=$1
display=
for n in $(seq 140 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
done
[ -n "$display" ] || { echo "no free display number"; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
# No session bus for the test's window: without an address libdbus would try to start one
# on the X display (and leaks in failing to, which the sanitizer build reports).
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$program" "$server"
