// TAtapi's life: platform family, ASPI layer, the drive scan, the current drive.
#include "drive/tatapi.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace huzo {

TAtapi::TAtapi(PlatformServices& platform, ui::Dialogs& dialogs, DeviceCall deviceCall,
               CommandObserver* observer)
    : platform_(platform), dialogs_(dialogs), deviceCall_(deviceCall), observer_(observer) {
    CheckPlatform();
    if (!IsNT) {
        // The system directory is read into a MAX_PATH buffer rather than a 50-character
        // one, so that a long system directory still finds the layer. A system directory
        // that cannot be read (or does not fit) leaves the layer missing: it is never
        // looked for anywhere else, such as the root of the current drive.
        char directory[260];
        const std::size_t length = platform_.SystemDirectory(directory, sizeof directory);
        if (length != 0 && length < sizeof directory) {
            char path[260 + 16];
            std::snprintf(path, sizeof path, "%s\\WNASPI32.DLL", directory);
            AspiLibrary = platform_.LoadLibrary(path);
        }
        if (AspiLibrary != nullptr) {
            GetASPI32SupportInfo = reinterpret_cast<GetAspi32SupportInfoFn>(
                platform_.GetProcAddress(AspiLibrary, "GetASPI32SupportInfo"));
            SendASPI32Command = reinterpret_cast<SendAspi32CommandFn>(
                platform_.GetProcAddress(AspiLibrary, "SendASPI32Command"));
            // A layer without both entry points cannot be used at all: it is released and
            // treated like a missing one.
            if (GetASPI32SupportInfo == nullptr || SendASPI32Command == nullptr) {
                platform_.FreeLibrary(AspiLibrary);
                AspiLibrary = nullptr;
                GetASPI32SupportInfo = nullptr;
                SendASPI32Command = nullptr;
            }
        }
        if (AspiLibrary == nullptr) {
            dialogs_.ShowMessage("WNASPI32.DLL not found");
            return;
        }
        // Cleared on allocation; the transport writes only its own fields afterwards.
        aspiRequests_ = new AspiRequest[AspiRequestCount]{};
        RequestRecord = &aspiRequests_[0].record;
    }
    EnumerateDrives();
    SelectDrive(0);
}

TAtapi::~TAtapi() {
    // The layer goes first: after that nothing can write the records any more, and the
    // ones it never handed back can be released with the rest.
    if (AspiLibrary != nullptr) platform_.FreeLibrary(AspiLibrary);
    ReleaseAspiRequests();
    delete retiredDevType_;
    retiredDevType_ = nullptr;
    ReleaseAbandonedRecords();
    if (IsNT) CloseDriveHandles();
}

// Every drive handle opened by the scan is closed, not only the last one: the entries
// counted and the one place after them, which holds the last drive beyond the count.
void TAtapi::CloseDriveHandles() {
    const int places = DriveCount < DriveTableSize ? DriveCount + 1 : DriveTableSize;
    for (int i = 0; i < places; ++i) {
        const DeviceHandle handle = DriveTable[i].Handle;
        if (handle != NoDeviceHandle && handle != InvalidDeviceHandle)
            platform_.CloseDevice(handle);
        DriveTable[i] = DeviceEntry{};
    }
    DriveCount = 0;
    CurrentHandle = NoDeviceHandle;
}

bool TAtapi::CheckPlatform() {
    IsNT = platform_.IsNtFamily();
    return IsNT;
}

int TAtapi::EnumerateDrives() {
    return IsNT ? EnumerateNtDrives() : EnumerateAspiDrives();
}

void TAtapi::PumpMessages() {
    platform_.PumpOneMessage();
}

void TAtapi::SelectDrive(int index) {
    if (index < 0 || index >= DriveTableSize) return;
    const DeviceEntry& entry = DriveTable[index];
    CurrentHandle = entry.Handle;
    CurrentAdapter = entry.Adapter;
    CurrentTarget = entry.Target;
    CurrentLun = entry.Lun;
}

}  // namespace huzo
