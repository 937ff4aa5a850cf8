#!/bin/sh
# The real-kernel tests: Debian's kernel under QEMU (TCG) runs the Linux programs against
# QEMU's emulated drives (virtio-scsi and IDE in one boot, an LSI adapter in a second) and
# against the simulated drive served through the kernel's SCSI target. Installs nothing;
# needs qemu-system-x86, linux-image-amd64, busybox-static, cpio, strace and the linux
# preset built (huzoflash-sim, huzo-kernel-probe, huzo-tcmu-drive).
#   tests/kernel/run.sh [BUILD_DIR]        (default build/linux)
# Writes only below BUILD_DIR/kernel; exits non-zero when a check fails.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
here=$root/tests/kernel
started=$(date +%s)

for program in huzoflash-sim huzo-kernel-probe huzo-tcmu-drive; do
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
for set in ${HUZO_KERNEL_SETS:-virtio lsi}; do
    status=0
    "$here/boot.sh" "$build" "$set" "$here/guest.sh" "${HUZO_KERNEL_LIMIT:-600}" "$build/bin" "$set" || status=$?
    cat "$build/kernel/$set/out.txt" 2>/dev/null || true
    echo "== $set: guest status $status ($(( $(date +%s) - started )) s)"
    [ "$status" = 0 ] || failed=1
done
[ "$failed" = 0 ] && echo "== real-kernel tests passed" || echo "== real-kernel tests FAILED"
exit "$failed"
