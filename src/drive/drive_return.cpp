// Finding a drive again that left the bus: a scan that leaves the drive table as it is.
#include "drive/tatapi.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace huzo {

namespace {

// The current drive (handle and address), put back however the scan ends.
struct CurrentDriveKept {
    // Snapshots the current handle and address at construction. The destructor writes them back on
    // every exit, including the early return on the ASPI side, because the scan points the current
    // drive at each candidate in turn.
    explicit CurrentDriveKept(TAtapi& atapi)
        : atapi_(atapi), handle_(atapi.CurrentHandle), adapter_(atapi.CurrentAdapter),
          target_(atapi.CurrentTarget), lun_(atapi.CurrentLun) {}
    ~CurrentDriveKept() {
        atapi_.CurrentHandle = handle_;
        atapi_.CurrentAdapter = adapter_;
        atapi_.CurrentTarget = target_;
        atapi_.CurrentLun = lun_;
    }
    CurrentDriveKept(const CurrentDriveKept&) = delete;
    CurrentDriveKept& operator=(const CurrentDriveKept&) = delete;

    TAtapi& atapi_;
    DeviceHandle handle_;
    std::uint8_t adapter_, target_, lun_;
};

// Copies at most count bytes and stops at the first zero byte. It writes no terminator, so field
// must already be zeroed. For example, 24 bytes copied into a cleared shown[25] keep shown[24] as
// the terminator.
void CopyField(char* field, const std::uint8_t* reply, int count) {
    for (int i = 0; i < count && reply[i] != 0; ++i) field[i] = static_cast<char>(reply[i]);
}

}  // namespace

bool TAtapi::ShowsLeftDrive(const LeftDrive& left, char* identification, char* revision) {
    // Cleared first: a drive whose INQUIRY fails shows nothing, and never fits.
    std::uint8_t reply[256] = {};
    // The INQUIRY goes to whatever drive is current, so the caller sets the handle or address
    // first.
    if (Inquiry(reply) != 1 || LastCommandUnanswered()) return false;
    char shown[25] = {};
    CopyField(shown, reply + 8, 24);
    if (std::strncmp(shown, left.Identification, 24) != 0) return false;
    // Bytes 38-39 must also match the vendor code: the same vendor and product text alone is not
    // enough.
    if (reply[38] != left.VendorCode[0] || reply[39] != left.VendorCode[1]) return false;
    // The output buffers are written only when the drive fits. A drive that does not fit leaves
    // them untouched.
    std::memcpy(identification, shown, sizeof shown);
    CopyField(revision, reply + 32, 4);
    return true;
}

int TAtapi::FindDriveAgain(const LeftDrive& left, DeviceEntry& found) {
    // Cleared first, so a scan that returns early or finds nothing leaves found empty.
    found = DeviceEntry{};
    const CurrentDriveKept kept(*this);
    int fitting = 0;
    if (IsNT) {
        int cursor = 0;
        char name[64];
        while (platform_.NextOpticalDevice(cursor, name, sizeof name)) {
            // The attachment filter applies only when left.Place is known. Otherwise every optical
            // device is a candidate.
            if (left.Place[0] != '\0') {
                char place[sizeof left.Place];
                if (!platform_.DriveAttachment(name, place, sizeof place) || std::strcmp(place, left.Place) != 0)
                    continue;
            }
            const DeviceHandle handle = platform_.OpenDevice(name);
            if (handle == InvalidDeviceHandle) continue;
            // ShowsLeftDrive sends through CurrentHandle, so the candidate's handle is made
            // current for its INQUIRY.
            CurrentHandle = handle;
            char identification[25] = {};
            char revision[5] = {};
            if (!ShowsLeftDrive(left, identification, revision)) {
                platform_.CloseDevice(handle);
                continue;
            }
            // A second fitting drive: which one is ours cannot be told, and none is taken.
            if (++fitting > 1) {
                platform_.CloseDevice(handle);
                continue;
            }
            found.Handle = handle;
            std::snprintf(found.DevicePath, sizeof found.DevicePath, "%s", name);
            std::memcpy(found.Identification, identification, sizeof identification);
            std::memcpy(found.Revision, revision, sizeof revision);
        }
        // With two fits, the first fit's handle still sits in found.Handle and is closed here,
        // while the second was closed in the loop. With no fit, found.Handle is still
        // NoDeviceHandle and nothing is closed.
        if (fitting != 1 && found.Handle != NoDeviceHandle) platform_.CloseDevice(found.Handle);
    } else {
        if (GetASPI32SupportInfo == nullptr || SendASPI32Command == nullptr || aspiRetired_) return 0;
        // Only the low byte of the support info is used, as the adapter count.
        const int adapters = static_cast<int>(GetASPI32SupportInfo() & 0xFF);
        SrbGetDevType* request = new (std::nothrow) SrbGetDevType{};
        // A failed allocation stops the scan before any query, and 0 is returned.
        bool stopped = request == nullptr;
        for (int a = 0; a < adapters && !stopped; ++a) {
            for (int t = 0; t < 8 && !stopped; ++t) {
                for (int l = 0; l < 8 && !stopped; ++l) {
                    // request is passed by reference: an unanswered query leaves the old request
                    // with the layer and puts a fresh one here. That is why the delete below frees
                    // only the current one.
                    const DeviceTypeAnswer answer = QueryDeviceType(request, a, t, l);
                    stopped = answer == DeviceTypeAnswer::Stopped;
                    if (answer != DeviceTypeAnswer::Answered) continue;
                    if (request->SRB_Status != SS_COMP || request->SRB_DeviceType != DTYPE_CDROM) continue;
                    CurrentAdapter = static_cast<std::uint8_t>(a);
                    CurrentTarget = static_cast<std::uint8_t>(t);
                    CurrentLun = static_cast<std::uint8_t>(l);
                    char identification[25] = {};
                    char revision[5] = {};
                    if (!ShowsLeftDrive(left, identification, revision)) continue;
                    // Nothing is open on this back end, so extra fits are only counted.
                    if (++fitting > 1) continue;
                    found.Adapter = CurrentAdapter;
                    found.Target = CurrentTarget;
                    found.Lun = CurrentLun;
                    std::snprintf(found.DevicePath, sizeof found.DevicePath, "%d:%d:%d", a, t, l);
                    std::memcpy(found.Identification, identification, sizeof identification);
                    std::memcpy(found.Revision, revision, sizeof revision);
                }
            }
        }
        delete request;
    }
    // Unless exactly one drive fits, found is cleared, and the caller is given only the count.
    if (fitting != 1) found = DeviceEntry{};
    return fitting;
}

}  // namespace huzo
