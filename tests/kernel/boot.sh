#!/bin/sh
# Boots Debian's kernel (linux-image-amd64) under qemu-system-x86_64 with TCG and one CPU
# (HUZO_KERNEL_SMP=2 gives it two, emulated on two host threads),
# with an initramfs of its own (busybox-static and modules from /lib/modules/<version>),
# the host's root read-only over 9p as the guest's root and a writable share for the
# guest's output, and runs one script in the guest as root.
#
#   tests/kernel/boot.sh BUILD_DIR DRIVE_SET SCRIPT [TIME_LIMIT_S] [ARGS...]
#
# DRIVE_SET (the guest's drives):
#   virtio  an ATAPI drive on the IDE bus (no disc), and on virtio-scsi a SCSI drive posing
#           as the carried firmware's drive (no disc) and a second one with a disc image
#   lsi     the posing SCSI drive (no disc) and one with a disc image, on an LSI adapter
#   none    no drive
# The posing drive's vendor, product and revision come from HUZO_VENDOR, HUZO_PRODUCT,
# HUZO_REVISION (run.sh takes them from huzoflash-sim).
#
# The script runs in the guest with the host's paths (the build tree is where it is on the
# host, read-only); KERNEL_OUT is a writable folder (the share) whose files the host sees
# afterwards, and the script's arguments follow. The guest's output is written to
# BUILD_DIR/kernel/DRIVE_SET/out (and its console to .../console; HUZO_KERNEL_RUN names
# another folder than DRIVE_SET, for boots side by side); this script exits with
# the guest script's status, 124 when the time limit ended the run, 125 when the guest
# ended without one. Nothing outside BUILD_DIR/kernel is written.
set -eu

[ $# -ge 3 ] || { sed -n '2,24p' "$0" >&2; exit 2; }
build=$(cd "$1" && pwd)
set_name=$2
script=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
limit=${4:-300}
shift 3
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)

version=${HUZO_KERNEL_VERSION:-$(ls /lib/modules 2>/dev/null | sort -V | tail -n 1)}
kernel=/boot/vmlinuz-$version
missing=
[ -n "$version" ] && [ -r "$kernel" ] || missing="$missing linux-image-amd64"
command -v qemu-system-x86_64 >/dev/null || missing="$missing qemu-system-x86"
[ -x /bin/busybox ] || missing="$missing busybox-static"
command -v cpio >/dev/null || missing="$missing cpio"
if [ -n "$missing" ]; then
    echo "boot.sh: missing:$missing" >&2
    exit 2
fi

work=$build/kernel
mkdir -p "$work"

# ---- the initramfs: busybox, the modules in load order, init ----
modules="virtio_pci 9p 9pnet_virtio ata_piix ata_generic sr_mod sg virtio_scsi sym53c8xx isofs
         configfs target_core_user tcm_loop overlay dummy_hcd libcomposite usb_f_fs usb_storage"
initrd=$work/initramfs-$version.cpio
# Boots may start side by side: each makes its files under names of its own and renames
# them into place whole.
if [ ! -s "$initrd" ] || [ "$here/boot.sh" -nt "$initrd" ] || [ "$here/init" -nt "$initrd" ]; then
    tree=$work/initramfs-tree.$$
    rm -rf "$tree"
    mkdir -p "$tree/bin" "$tree/modules"
    cp /bin/busybox "$tree/bin/busybox"
    cp "$here/init" "$tree/init"
    chmod 755 "$tree/init"
    dep=/lib/modules/$version/modules.dep
    # Each module after the ones it needs (modules.dep: "path: dependency paths...").
    order=$work/modules.order.$$
    awk -F: -v wanted="$modules" '
        function base(p,  n) { n = p; sub(".*/", "", n); sub("\\.ko.*$", "", n); gsub("-", "_", n); return n }
        function visit(p,  ds, n, i) {
            if (p in done) return
            done[p] = 1
            n = split(deps[p], ds, " ")
            for (i = 1; i <= n; i++) visit(ds[i])
            print p
        }
        { path[base($1)] = $1; deps[$1] = $2 }
        END {
            n = split(wanted, ws, /[ \n]+/)
            for (i = 1; i <= n; i++) {
                if (ws[i] == "") continue
                if (!(ws[i] in path)) { print "boot.sh: no module " ws[i] > "/dev/stderr"; exit 1 }
                visit(path[ws[i]])
            }
        }' "/lib/modules/$version/modules.dep" > "$order"
    : > "$tree/modules/order"
    while read -r path; do
        name=$(basename "$path"); name=${name%%.ko*}.ko
        case $path in
            *.xz) xz -dc "/lib/modules/$version/$path" > "$tree/modules/$name" ;;
            *.zst) zstd -dqc "/lib/modules/$version/$path" > "$tree/modules/$name" ;;
            *.gz) gzip -dc "/lib/modules/$version/$path" > "$tree/modules/$name" ;;
            *) cp "/lib/modules/$version/$path" "$tree/modules/$name" ;;
        esac
        echo "$name" >> "$tree/modules/order"
    done < "$order"
    (cd "$tree" && find . | cpio -o -H newc --quiet) > "$initrd.new.$$"
    mv "$initrd.new.$$" "$initrd"
    rm -rf "$tree" "$order"
fi

# ---- the drives ----
identity="vendor=${HUZO_VENDOR:-HUZO},product=${HUZO_PRODUCT:-MQT-0140A},ver=${HUZO_REVISION:-1.00}"
disc=$work/disc.img
# A disc: 2 MB of 2048-byte sectors (QEMU takes any raw file as a disc image).
[ -s "$disc" ] || { head -c 2097152 /dev/zero > "$disc.new.$$" && mv "$disc.new.$$" "$disc"; }
case $set_name in
    virtio)
        drives="-device ide-cd,bus=ide.1,unit=0
                -device virtio-scsi-pci,id=hba0
                -drive if=none,id=cd1,media=cdrom
                -device scsi-cd,bus=hba0.0,drive=cd1,scsi-id=0,lun=0,$identity
                -drive if=none,id=cd2,media=cdrom,format=raw,readonly=on,file=$disc
                -device scsi-cd,bus=hba0.0,drive=cd2,scsi-id=1,lun=0,$identity"
        count=3 ;;
    lsi)
        drives="-device lsi53c895a,id=hba0
                -drive if=none,id=cd1,media=cdrom
                -device scsi-cd,bus=hba0.0,drive=cd1,scsi-id=0,$identity
                -drive if=none,id=cd2,media=cdrom,format=raw,readonly=on,file=$disc
                -device scsi-cd,bus=hba0.0,drive=cd2,scsi-id=1,$identity"
        count=2 ;;
    none) drives=; count=0 ;;
    *) echo "boot.sh: unknown drive set $set_name" >&2; exit 2 ;;
esac

# ---- the share: the script in, output and status out ----
share=$work/${HUZO_KERNEL_RUN:-$set_name}
rm -rf "$share"
mkdir -p "$share/out"
{
    echo "script=$script"
    echo "out=$share/out"
    i=0
    for a in "$@"; do i=$((i + 1)); printf "arg%d='%s'\n" "$i" "$a"; done
    echo "args=$i"
    echo "keep=$(cd "$(dirname "$script")/../.." && pwd)"
    echo "keep2=$build"
    echo "drives=$count"
} > "$share/job"

append="console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init huzo.share=$share ${HUZO_KERNEL_APPEND:-}"
echo "== boot ($set_name, time limit ${limit}s)"
status=0
# shellcheck disable=SC2086
timeout -k 10 "$limit" qemu-system-x86_64 -M pc -accel tcg -smp "${HUZO_KERNEL_SMP:-1}" -m 2048 -nodefaults \
    -display none -no-reboot -serial "file:$share/console" -monitor none -pidfile "$share/qemu.pid" \
    -kernel "$kernel" -initrd "$initrd" -append "$append" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$share,mount_tag=share,security_model=none,multidevs=remap" \
    $drives </dev/null || status=$?
[ -f "$share/out/output" ] && cp "$share/out/output" "$share/out.txt"
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "boot.sh: the guest ran past ${limit}s and was stopped" >&2
    cat "$share/out.txt" 2>/dev/null || true
    exit 124
fi
if [ ! -f "$share/out/status" ]; then
    echo "boot.sh: the guest ended without a status (qemu $status); its console:" >&2
    tail -n 40 "$share/console" >&2 || true
    exit 125
fi
exit "$(cat "$share/out/status")"
