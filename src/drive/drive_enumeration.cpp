// The two drive scans: device nodes on the NT family, ASPI addresses on the older one.
#include "drive/tatapi.h"

#include <cstdio>
#include <cstring>

namespace huzo {

namespace {

// Copies up to count characters of the reply, stopping at a zero byte; the rest of the
// field stays zero, which also terminates it.
void CopyField(char* field, const std::uint8_t* reply, int count) {
    for (int i = 0; i < count && reply[i] != 0; ++i) field[i] = static_cast<char>(reply[i]);
}

}  // namespace

int TAtapi::EnumerateNtDrives() {
    DriveCount = 0;
    int cursor = 0;
    char name[64];
    while (platform_.NextOpticalDevice(cursor, name, sizeof name)) {
        const DeviceHandle handle = platform_.OpenDevice(name);
        LastHandle = handle;
        if (handle == InvalidDeviceHandle) continue;
        CurrentHandle = handle;
        // The reply area is cleared first, so a drive whose INQUIRY fails gets an empty
        // identification (it then fits no package) rather than the previous drive's.
        std::uint8_t reply[256] = {};
        Inquiry(reply);
        DeviceEntry& entry = DriveTable[DriveCount];
        // A fifth or later drive lands in the place after the count and replaces the one
        // before it there; that one's handle is closed as no one can reach it any more.
        if (DriveCount == NtDriveLimit && entry.Handle != 0 && entry.Handle != InvalidDeviceHandle)
            platform_.CloseDevice(entry.Handle);
        entry = DeviceEntry{};
        entry.Handle = handle;
        std::snprintf(entry.DevicePath, sizeof entry.DevicePath, "%s", name);
        CopyField(entry.Identification, reply + 8, 24);
        CopyField(entry.Revision, reply + 32, 4);
        if (DriveCount < NtDriveLimit) ++DriveCount;
    }
    return DriveCount;
}

int TAtapi::EnumerateAspiDrives() {
    if (IsNT) return EnumerateNtDrives();
    DriveCount = 0;
    if (GetASPI32SupportInfo == nullptr || SendASPI32Command == nullptr) return DriveCount;
    const int adapters = static_cast<int>(GetASPI32SupportInfo() & 0xFF);
    SrbGetDevType request{};
    for (int a = 0; a < adapters; ++a) {
        for (int t = 0; t < 8; ++t) {
            for (int l = 0; l < 8; ++l) {
                // The table has 20 places: the scan ends when they are full.
                if (DriveCount >= DriveTableSize) return DriveCount;
                std::memset(&request, 0, sizeof request);
                request.SRB_Cmd = SC_GET_DEV_TYPE;
                request.SRB_HaId = static_cast<std::uint8_t>(a);
                request.SRB_Target = static_cast<std::uint8_t>(t);
                request.SRB_Lun = static_cast<std::uint8_t>(l);
                SendASPI32Command(&request);
                while (request.SRB_Status == SS_PENDING) PumpMessages();
                if (request.SRB_Status != SS_COMP || request.SRB_DeviceType != DTYPE_CDROM) continue;
                DeviceEntry& entry = DriveTable[DriveCount];
                entry = DeviceEntry{};
                entry.Adapter = CurrentAdapter = static_cast<std::uint8_t>(a);
                entry.Target = CurrentTarget = static_cast<std::uint8_t>(t);
                entry.Lun = CurrentLun = static_cast<std::uint8_t>(l);
                std::snprintf(entry.DevicePath, sizeof entry.DevicePath, "%d:%d:%d", a, t, l);
                std::uint8_t reply[256] = {};
                Inquiry(reply);
                std::memcpy(entry.Identification, reply + 8, 24);
                CopyField(entry.Revision, reply + 32, 4);
                ++DriveCount;
            }
        }
    }
    return DriveCount;
}

}  // namespace huzo
