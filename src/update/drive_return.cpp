#include "update/drive_return.h"

#include "update/update_protection.h"

#include <cstdio>
#include <cstring>

namespace huzo {

DriveReturn::DriveReturn(UpdateContext& context) : context_(context), index_(context.SelectedDriveIndex()) {
    if (index_ < 0) return;
    const DeviceEntry& entry = context_.atapi.DriveTable[index_];
    std::snprintf(left_.Identification, sizeof left_.Identification, "%.24s", entry.Identification);
    std::memcpy(left_.VendorCode, context_.package.ImageVendorCode, sizeof left_.VendorCode);
    // The place only where the drive is a node of the system; the ASPI layer's addresses say
    // nothing of where a drive is attached.
    if (context_.atapi.IsNT &&
        !context_.platform.DriveAttachment(entry.DevicePath, left_.Place, sizeof left_.Place))
        left_.Place[0] = '\0';
}

bool DriveReturn::TakeBack() {
    if (index_ < 0) return false;
    TAtapi& atapi = context_.atapi;
    PlatformServices& platform = context_.platform;
    DeviceEntry found;
    if (atapi.FindDriveAgain(left_, found) != 1) return false;
    // Held as the update held the first, or not taken at all.
    if (context_.protection != nullptr && !context_.protection->MoveDrive(found.DevicePath)) {
        if (atapi.IsNT) platform.CloseDevice(found.Handle);
        return false;
    }
    DeviceEntry& entry = atapi.DriveTable[index_];
    if (atapi.IsNT && entry.Handle != NoDeviceHandle && entry.Handle != InvalidDeviceHandle)
        platform.CloseDevice(entry.Handle);
    entry.Handle = found.Handle;
    entry.Adapter = found.Adapter;
    entry.Target = found.Target;
    entry.Lun = found.Lun;
    // The revision may be the new firmware's.
    std::memcpy(entry.Revision, found.Revision, sizeof entry.Revision);
    std::memcpy(entry.DevicePath, found.DevicePath, sizeof entry.DevicePath);
    atapi.SelectDrive(index_);
    return true;
}

}  // namespace huzo
