// The two drive scans: device nodes on the NT family, ASPI addresses on the older one.
#include "drive/tatapi.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace huzo {

namespace {

// How long the ASPI scan waits for the layer to answer one device-type request.
constexpr std::uint64_t DeviceTypeWaitMs = 30000;

// Copies up to count characters of the reply, stopping at a zero byte; the rest of the
// field stays zero, which also terminates it.
void CopyField(char* field, const std::uint8_t* reply, int count) {
    for (int i = 0; i < count && reply[i] != 0; ++i) field[i] = static_cast<char>(reply[i]);
}

}  // namespace

int TAtapi::EnumerateNtDrives() {
    // A new scan starts from an empty table: the handles of an earlier one are closed.
    CloseDriveHandles();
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
        if (DriveCount == NtDriveLimit && entry.Handle != NoDeviceHandle && entry.Handle != InvalidDeviceHandle)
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

TAtapi::DeviceTypeAnswer TAtapi::QueryDeviceType(SrbGetDevType*& request, int adapter, int target, int lun) {
    std::memset(request, 0, sizeof *request);
    request->SRB_Cmd = SC_GET_DEV_TYPE;
    request->SRB_HaId = static_cast<std::uint8_t>(adapter);
    request->SRB_Target = static_cast<std::uint8_t>(target);
    request->SRB_Lun = static_cast<std::uint8_t>(lun);
    SendASPI32Command(request);
    // The answer is awaited at most DeviceTypeWaitMs; an address whose request is still
    // pending then holds no drive. The layer may still write that request, so it is kept
    // aside and the scan goes on with a fresh one.
    const std::uint64_t start = platform_.ElapsedMs();
    while (request->SRB_Status == SS_PENDING) {
        if (platform_.ElapsedMs() - start >= DeviceTypeWaitMs) {
            if (!AbandonRecord(request)) {
                retiredDevType_ = request;
                request = nullptr;
                aspiRetired_ = true;
                return DeviceTypeAnswer::Stopped;
            }
            request = new (std::nothrow) SrbGetDevType{};
            return request == nullptr ? DeviceTypeAnswer::Stopped : DeviceTypeAnswer::Unanswered;
        }
        PumpMessages();
    }
    return DeviceTypeAnswer::Answered;
}

int TAtapi::EnumerateAspiDrives() {
    if (IsNT) return EnumerateNtDrives();
    CloseDriveHandles();
    if (GetASPI32SupportInfo == nullptr || SendASPI32Command == nullptr || aspiRetired_) return DriveCount;
    const int adapters = static_cast<int>(GetASPI32SupportInfo() & 0xFF);
    // One request for the whole scan, on the heap: a request the layer never answers is
    // left to it (see below), which a request on the stack could not be.
    SrbGetDevType* request = new (std::nothrow) SrbGetDevType{};
    if (request == nullptr) return DriveCount;
    for (int a = 0; a < adapters; ++a) {
        for (int t = 0; t < 8; ++t) {
            for (int l = 0; l < 8; ++l) {
                // The table has 20 places: the scan ends when they are full.
                if (DriveCount >= DriveTableSize) {
                    delete request;
                    return DriveCount;
                }
                const DeviceTypeAnswer answer = QueryDeviceType(request, a, t, l);
                // The layer has stopped answering: the scan ends here.
                if (answer == DeviceTypeAnswer::Stopped) return DriveCount;
                if (answer == DeviceTypeAnswer::Unanswered) continue;
                if (request->SRB_Status != SS_COMP || request->SRB_DeviceType != DTYPE_CDROM) continue;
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
    delete request;
    return DriveCount;
}

}  // namespace huzo
