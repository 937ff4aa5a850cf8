#!/bin/sh
# The real-kernel tests: Debian's kernel under QEMU (TCG) runs the Linux programs against
# QEMU's emulated drives (virtio-scsi and IDE in one boot, an LSI adapter in a second) and
# against the simulated drive served through the kernel's SCSI target and as a USB device
# (usb-storage on dummy_hcd). Installs nothing;
# needs qemu-system-x86, linux-image-amd64, busybox-static, cpio, strace and the linux
# preset built (huzoflash-sim, huzo-kernel-probe, huzo-tcmu-drive, huzo-usb-drive).
#   tests/kernel/run.sh [BUILD_DIR]        (default build/linux)
# HUZO_KERNEL_SETS picks boots ("virtio lsi wine" by default), HUZO_KERNEL_WINE_PARTS the
# parts of the Windows boot ("unit e2e passthrough" by default), HUZO_E2E_RUNS the runs of
# tests/wine/e2e.sh in its e2e part (all by default), HUZO_KERNEL_WINE_SMP its CPUs (1).
# The e2e part boots on its own beside the other boots (HUZO_KERNEL_WINE_SPLIT=0: not).
# Writes only below BUILD_DIR/kernel; exits non-zero when a check fails.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
here=$root/tests/kernel
started=$(date +%s)

for program in huzoflash-sim huzo-kernel-probe huzo-tcmu-drive huzo-usb-drive; do
    [ -x "$build/bin/$program" ] || { echo "run.sh: build $program first (linux preset)" >&2; exit 2; }
done
command -v strace >/dev/null || { echo "run.sh: missing strace" >&2; exit 2; }

# The posing drives carry the identity of the package the programs carry.
ident=$("$build/bin/huzoflash-sim" --drive default | sed -n 's/^status: //p' | head -n 1)
HUZO_VENDOR=$(printf '%s' "$ident" | cut -c1-8 | sed 's/ *$//')
HUZO_PRODUCT=$(printf '%s' "$ident" | cut -c9-24 | sed 's/ *$//')
HUZO_REVISION=$(printf '%s' "$ident" | cut -c26-29 | sed 's/ *$//')
export HUZO_VENDOR HUZO_PRODUCT HUZO_REVISION

failed=0
# build_with_package DIR NAME SAMPLE-OPTIONS...: a win32 huzoflash.exe in DIR carrying
# DIR/NAME.pkg, sample firmware made with those options (rebuilt only when it changed).
build_with_package() {
    dir=$1 name=$2; shift 2
    mkdir -p "$dir"
    pkg=$build/bin/huzo-pkg
    "$pkg" sample "$dir/$name-banks" "$@" >/dev/null
    "$pkg" pack "$dir/$name.pkg.new" "$dir/$name-banks"/bank[0-7].bin
    if cmp -s "$dir/$name.pkg.new" "$dir/$name.pkg"; then rm "$dir/$name.pkg.new"; else mv "$dir/$name.pkg.new" "$dir/$name.pkg"; fi
    (cd "$root" && cmake --preset win32 -B "$dir" -DHUZOFLASH_PACKAGE="$dir/$name.pkg" >/dev/null &&
        cmake --build "$dir" --target huzoflash -j"${JOBS:-2}" >/dev/null) || { echo "== win32 build with $name.pkg failed"; failed=1; }
}
# The Windows programs in a third boot: the 32-bit builds under the 32-bit Wine loader, and
# huzoflash.exe (64- and 32-bit) through Wine's pass-through to the simulated drive. Needs
# the win32 and win64 builds (tests/wine/run-all.sh makes them); with HUZO_KERNEL_WINE=required
# (as scripts/test.sh sets it) their absence is a failure, otherwise the boot is skipped.
win32=$root/build/win32
win64=$root/build/win64
wine_ready=1
plain=$win32/plain plain_built=
for f in "$win32/bin/huzoflash.exe" "$win32/bin/huzo_win32_tests.exe" "$win32/bin/wnaspi32.dll" \
         "$win32/bin/huzo_wine_driver.exe" "$win64/bin/huzoflash.exe" "$win64/bin/huzo_wine_driver.exe" \
         /usr/lib/wine/wine; do
    [ -f "$f" ] || { echo "== Windows in the guest: missing $f"; wine_ready=; }
done
case " ${HUZO_KERNEL_SETS:-virtio lsi wine} " in *" wine "*) ;; *) wine_ready=skip ;; esac
parts=${HUZO_KERNEL_WINE_PARTS:-unit e2e passthrough}
if [ "$wine_ready" = 1 ]; then
    # The 32-bit program with a late W-series package (vendor code WM), as run-all.sh makes
    # the 64-bit one, for the end-to-end runs.
    wm=$win32/wm
    case " $parts " in *" e2e "*) build_with_package "$wm" wm --code WM ;; esac
    # The 32-bit program with a package of a model without the design-marker gate, for the
    # 32-bit pass-through runs (guest-wine.sh says why).
    case " $parts " in *" passthrough "* | *" passthrough32 "*) build_with_package "$plain" plain --product MQT-0150A; plain_built=1 ;; esac
    prefix64=
    case " $parts " in *" passthrough "* | *" passthrough64 "*)
        # A 64-bit Wine prefix made here, where it takes seconds rather than minutes; the
        # guest lays a writable layer over it. (A 32-bit one cannot be made here.)
        prefix64=$build/kernel/wine64-prefix
        (export WINEPREFIX="$prefix64"; . "$root/tests/wine/wine-common.sh" && wine_init "$build" >/dev/null && wine_stop) ||
            { echo "== no 64-bit Wine prefix"; prefix64=; }
    esac
elif [ "$wine_ready" != skip ]; then
    if [ "${HUZO_KERNEL_WINE:-}" = required ]; then failed=1; else echo "== Windows in the guest: skipped"; fi
fi

# The virtio boot's unattended runs flash the simulated drive from that 32-bit program too
# (without the win32 build they are left out there).
virtio_plain=
case " ${HUZO_KERNEL_SETS:-virtio lsi} " in *" virtio "*)
    if [ -f "$win32/CMakeCache.txt" ]; then
        [ -n "$plain_built" ] || build_with_package "$plain" plain --product MQT-0150A
        virtio_plain=$plain
    fi
esac

# The virtio boot drives the Debian package's huzoflash as a person does (guest-person.sh):
# its files from the package this build made (scripts/package-check.sh makes it first in a
# full run; made here when there is none, or one older than the program it installs).
person_root=
case " ${HUZO_KERNEL_SETS:-virtio lsi} " in *" virtio "*)
    deb=$(ls "$build"/package/huzoflash_*.deb 2>/dev/null | head -n 1)
    if [ -z "$deb" ] || [ "$build/bin/without-firmware/huzoflash" -nt "$deb" ]; then
        (cd "$root" && cmake --build "$build" --target package > /dev/null) || echo "== the Debian package could not be made"
        deb=$(ls "$build"/package/huzoflash_*.deb 2>/dev/null | head -n 1)
    fi
    if [ -n "$deb" ]; then
        person_root=$build/kernel/package-root
        rm -rf "$person_root"
        mkdir -p "$person_root"
        dpkg-deb -x "$deb" "$person_root" || { echo "== the Debian package could not be unpacked"; failed=1; person_root=; }
    else
        echo "== no Debian package: the person's run is left out"; failed=1
    fi
esac

# wine_boot RUN PARTS: one Windows boot (its output under build/kernel/RUN).
wine_boot() {
    HUZO_KERNEL_RUN=$1 HUZO_KERNEL_SMP=${HUZO_KERNEL_WINE_SMP:-1} "$here/boot.sh" "$build" none "$here/guest-wine.sh" \
        "${HUZO_KERNEL_WINE_LIMIT:-1800}" "$build/bin" "$win32" "$wm" "$win64" "$2" "$prefix64" \
        "${HUZO_E2E_RUNS:-}" "$plain"
}
# wine_report RUN STATUS: its output and status.
wine_report() {
    cat "$build/kernel/$1/out.txt" 2>/dev/null || true
    echo "== $1: guest status $2 ($(( $(date +%s) - started )) s)"
    [ "$2" = 0 ] || failed=1
}
# The 32-bit end-to-end runs take a boot of their own, run beside the others (each boot
# emulates one processor on one host thread, and the machine has two): they need a Wine
# prefix of their own anyway, and the Windows boot would not fit its limit with them.
# HUZO_KERNEL_WINE_SPLIT=0 keeps every part in one boot.
main_parts=$parts
e2e_pid=
# However this script ends, the side boot's emulator does not outlive it.
stop_side_boot() {
    if [ -n "$e2e_pid" ] && kill -0 "$e2e_pid" 2>/dev/null && [ -s "$build/kernel/wine-e2e/qemu.pid" ]; then
        kill "$(cat "$build/kernel/wine-e2e/qemu.pid")" 2>/dev/null || true
    fi
}
trap stop_side_boot EXIT
trap 'exit 130' INT TERM
if [ "$wine_ready" = 1 ]; then
    case " $parts " in *" e2e "*)
        rest=$(printf '%s\n' $parts | grep -vx e2e | tr '\n' ' ')
        if [ "${HUZO_KERNEL_WINE_SPLIT:-1}" = 1 ] && [ -n "$rest" ]; then
            main_parts=$rest
            rm -f "$build/kernel/wine-e2e.status"
            (status=0; wine_boot wine-e2e e2e > "$build/kernel/wine-e2e.log" 2>&1 || status=$?
             echo "$status" > "$build/kernel/wine-e2e.status") &
            e2e_pid=$!
            echo "== wine-e2e: the 32-bit end-to-end runs in a boot of their own, beside the others"
        fi
    esac
fi

# The virtio boot took about 11 minutes alone on two cores (the USB runs wait out a 60 s
# command time-out and a 120 s completion wait); beside the side boot it takes longer.
for set in ${HUZO_KERNEL_SETS:-virtio lsi}; do
    [ "$set" = wine ] && continue
    status=0
    "$here/boot.sh" "$build" "$set" "$here/guest.sh" "${HUZO_KERNEL_LIMIT:-1800}" "$build/bin" "$set" "$virtio_plain" \
        "$person_root" || status=$?
    cat "$build/kernel/$set/out.txt" 2>/dev/null || true
    echo "== $set: guest status $status ($(( $(date +%s) - started )) s)"
    [ "$status" = 0 ] || failed=1
done

if [ "$wine_ready" = 1 ]; then
    status=0
    wine_boot wine "$main_parts" || status=$?
    wine_report wine "$status"
fi
if [ -n "$e2e_pid" ]; then
    wait "$e2e_pid" || true
    cat "$build/kernel/wine-e2e.log"
    wine_report wine-e2e "$(cat "$build/kernel/wine-e2e.status" 2>/dev/null || echo 125)"
fi

[ "$failed" = 0 ] && echo "== real-kernel tests passed" || echo "== real-kernel tests FAILED"
exit "$failed"
