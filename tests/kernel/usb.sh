# The simulated drive as a USB device, in the guest: huzo-usb-drive on FunctionFS in a
# configfs gadget on dummy_hcd's device controller, bound by the guest's usb-storage (sourced
# by the guest scripts after tcmu.sh, whose served_ready it uses; needs B, the folder of the
# test programs, W, a writable folder, and T, the guest's work folder; the modules dummy_hcd,
# libcomposite, usb_f_fs and usb-storage loaded):
#   usb_up NAME [huzo-usb-drive options...]
#       makes the gadget, starts huzo-usb-drive with the log W/NAME.log and the report
#       W/NAME.report, connects the device and waits for its /dev/srN: sets USB_NODE,
#       USB_PID, USB_LOG, USB_REPORT
#   usb_disconnect, usb_connect
#       takes the device off the bus (its sr node goes away) and connects it again (it
#       comes back under a new node, USB_NODE)
#   usb_down
#       disconnects, ends the program (which writes its report) and removes the gadget
USB_GADGET=/sys/kernel/config/usb_gadget/huzo
USB_FFS=$T/ffs

usb_up() {
    USB_NAME=$1; shift
    USB_LOG=$W/$USB_NAME.log; USB_REPORT=$W/$USB_NAME.report
    rm -f "$USB_LOG" "$USB_REPORT"
    USB_UDC=$(ls /sys/class/udc 2>/dev/null | head -n 1)
    [ -n "$USB_UDC" ] || { echo "usb_up: no USB device controller (dummy_hcd)"; return 1; }
    mkdir -p "$USB_GADGET/strings/0x409" "$USB_GADGET/configs/c.1/strings/0x409" "$USB_GADGET/functions/ffs.huzo" ||
        { echo "usb_up: no configfs gadget"; return 1; }
    echo 0x1d6b > "$USB_GADGET/idVendor"   # Linux Foundation
    echo 0x0104 > "$USB_GADGET/idProduct"  # multifunction composite gadget
    echo HUZO > "$USB_GADGET/strings/0x409/manufacturer"
    echo "simulated drive" > "$USB_GADGET/strings/0x409/product"
    echo 0001 > "$USB_GADGET/strings/0x409/serialnumber"
    echo "mass storage" > "$USB_GADGET/configs/c.1/strings/0x409/configuration"
    [ -e "$USB_GADGET/configs/c.1/ffs.huzo" ] || ln -s "$USB_GADGET/functions/ffs.huzo" "$USB_GADGET/configs/c.1/"
    mkdir -p "$USB_FFS"
    mountpoint -q "$USB_FFS" || mount -t functionfs huzo "$USB_FFS" || { echo "usb_up: FunctionFS not mounted"; return 1; }
    "$B/huzo-usb-drive" --ffs "$USB_FFS" --log "$USB_LOG" --report "$USB_REPORT" "$@" &
    USB_PID=$!
    served_ready "$USB_LOG" || { echo "usb_up: the function did not start"; return 1; }
    usb_connect
}

# usb_node: the sr node below dummy_hcd, if there is one.
usb_node() {
    for s in /sys/class/block/sr*; do
        case $(readlink -f "$s") in *dummy_hcd*) echo "/dev/$(basename "$s")"; return ;; esac
    done
}

usb_disconnect() {
    echo > "$USB_GADGET/UDC" 2>/dev/null
    n=0
    while [ -e "$USB_NODE" ] && [ $n -lt 50 ]; do n=$((n + 1)); sleep 0.1; done
}

usb_connect() {
    echo "$USB_UDC" > "$USB_GADGET/UDC" || { echo "usb_connect: the gadget did not bind"; return 1; }
    USB_NODE=
    n=0
    until [ -n "$USB_NODE" ] && [ -e "$USB_NODE" ]; do
        n=$((n + 1)); [ $n -gt 150 ] && { echo "usb_connect: no sr node below dummy_hcd"; return 1; }
        sleep 0.1
        USB_NODE=$(usb_node)
    done
}

usb_down() {
    echo > "$USB_GADGET/UDC" 2>/dev/null
    kill -TERM "$USB_PID" 2>/dev/null
    wait "$USB_PID" 2>/dev/null
    umount "$USB_FFS" 2>/dev/null
    rm -f "$USB_GADGET/configs/c.1/ffs.huzo"
    rmdir "$USB_GADGET/functions/ffs.huzo" "$USB_GADGET/configs/c.1/strings/0x409" "$USB_GADGET/configs/c.1" \
        "$USB_GADGET/strings/0x409" "$USB_GADGET" 2>/dev/null
    n=0
    while [ -n "$(usb_node)" ] && [ $n -lt 50 ]; do n=$((n + 1)); sleep 0.1; done
    true
}
