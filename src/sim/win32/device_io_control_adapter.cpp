/*
 * Stands in for the system's DeviceIoControl so that pass-through requests reach simulated drives
 * instead of a device. Call() hands out the static entry point, which forwards to the most
 * recently constructed adapter. Run finds the drive attached under the request's handle, lets it
 * execute the command block, and writes the status, moved length and sense back into the output
 * block. FailWith makes a number of otherwise finished calls report an error afterwards.
 */
#include "sim/win32/device_io_control_adapter.h"

#include "drive/transport_layouts.h"
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cstring>

namespace huzo::sim {

namespace {
// Only one adapter receives calls at a time: the static entry point has no object, so it goes
// through this pointer.
DeviceIoControlAdapter* current = nullptr;
}  // namespace

DeviceIoControlAdapter::DeviceIoControlAdapter() {
    current = this;
}

DeviceIoControlAdapter::~DeviceIoControlAdapter() {
    // Cleared only while this adapter is still the current one, so destroying an older adapter
    // leaves a newer one reachable.
    if (current == this) current = nullptr;
}

void DeviceIoControlAdapter::Attach(DeviceHandle handle, SimulatedDrive& drive) {
    // Handles beyond MaxDrives are dropped without notice.
    if (driveCount_ >= MaxDrives) return;
    handles_[driveCount_] = handle;
    drives_[driveCount_] = &drive;
    ++driveCount_;
}

void DeviceIoControlAdapter::FailWith(std::uint32_t error, int count) {
    failError_ = error;
    failCount_ = count;
}

DeviceCall DeviceIoControlAdapter::Call() const {
    DeviceCall call;
    call.deviceIoControl = &DeviceIoControlAdapter::DeviceIoControl;
    return call;
}

int __stdcall DeviceIoControlAdapter::DeviceIoControl(void* handle, unsigned long code, void* in,
                                                      unsigned long inSize, void* out,
                                                      unsigned long outSize,
                                                      unsigned long* returned, void* overlapped) {
    if (current == nullptr || overlapped != nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return current->Run(handle, code, in, inSize, out, outSize, returned);
}

// What the pass-through service does with one request: it reads the request from the
// input buffer, runs the command (data straight from and to the caller's buffer), and
// writes the SCSI status and up to SenseInfoLength bytes of sense data at
// SenseInfoOffset of the output buffer, which here is the same block.
int DeviceIoControlAdapter::Run(void* handle, unsigned long code, void* in, unsigned long inSize,
                                void* out, unsigned long outSize, unsigned long* returned) {
    ++calls_;
    lastInSize_ = inSize;
    lastOutSize_ = outSize;
    lastHandle_ = reinterpret_cast<DeviceHandle>(handle);
    if (returned != nullptr) *returned = 0;

    SimulatedDrive* drive = nullptr;
    // With the same handle attached twice, the later drive is used.
    for (int i = 0; i < driveCount_; ++i)
        if (handles_[i] == lastHandle_) drive = drives_[i];
    if (drive == nullptr) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (code != IoctlScsiPassThroughDirect) {
        ::SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    if (in == nullptr || out == nullptr || inSize < sizeof(ScsiPassThroughDirect) ||
        outSize < sizeof(ScsiPassThroughDirect)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& request = *static_cast<ScsiPassThroughDirect*>(in);
    if (request.Length != sizeof(ScsiPassThroughDirect) || request.CdbLength > 16) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A DataIn value other than in or out gives no data phase.
    std::uint8_t direction = 0;
    if (request.DataIn == PassThroughDataIn) direction = 8;
    else if (request.DataIn == PassThroughDataOut) direction = 16;

    // The drive takes exactly 12 bytes: a shorter block is zero-padded and a longer one cut off.
    std::uint8_t cdb[12] = {};
    std::memcpy(cdb, request.Cdb, std::min<std::size_t>(request.CdbLength, sizeof cdb));
    const Reply reply = drive->Execute(cdb, static_cast<std::uint8_t*>(request.DataBuffer),
                                       request.DataTransferLength, direction);

    auto& answer = *static_cast<ScsiPassThroughDirect*>(out);
    if (reply.kind == Reply::Kind::Hang) {
        // The service gives up after TimeOutValue and reports a time-out.
        answer.ScsiStatus = 0;
        ::SetLastError(ERROR_SEM_TIMEOUT);
        return 0;
    }
    if (reply.kind == Reply::Kind::Forced && reply.forcedStatus == 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // Forced status 1 stands for a good transfer and becomes SCSI status 0; other values such as 2
    // or 8 go into ScsiStatus unchanged.
    if (reply.kind == Reply::Kind::Forced)
        answer.ScsiStatus = reply.forcedStatus == 1 ? 0 : reply.forcedStatus;
    else
        answer.ScsiStatus = reply.scsiStatus;
    // The service leaves the number of bytes moved in DataTransferLength.
    answer.DataTransferLength = direction == 0 ? 0 : std::min<std::uint32_t>(request.DataTransferLength, reply.transferred);
    if (reply.hasSense && request.SenseInfoOffset < outSize) {
        const std::size_t room = outSize - request.SenseInfoOffset;
        // The copy is bounded by the 18 sense bytes, the caller's SenseInfoLength and what is left
        // of the block: with outSize 80 and offset 64, at most 16 bytes are copied.
        const std::size_t count =
            std::min<std::size_t>({sizeof reply.sense, request.SenseInfoLength, room});
        std::memcpy(static_cast<std::uint8_t*>(out) + request.SenseInfoOffset, reply.sense, count);
    }
    if (returned != nullptr) *returned = outSize;
    // The injected failure comes after the drive ran and the answer was written, so the drive's
    // state has changed even though the call reports failure.
    if (failCount_ > 0) {
        --failCount_;
        ::SetLastError(failError_);
        return 0;
    }
    return 1;
}

}  // namespace huzo::sim
