// The device back end on Windows: DeviceIoControl with IOCTL_SCSI_PASS_THROUGH_DIRECT on
// the drive's \\.\X: handle, the pass-through block as input and output buffer.
#include "drive/tatapi.h"

#include <windows.h>

namespace huzo {

namespace {
constexpr DWORD ErrorSemTimeout = 121;  // ERROR_SEM_TIMEOUT
constexpr DWORD ErrorIoDevice = 1117;   // ERROR_IO_DEVICE
constexpr DWORD ErrorNoSuchDevice = 433;  // ERROR_NO_SUCH_DEVICE (not in every SDK's headers)

// What the pass-through reports once the drive behind the handle has left the system.
bool DriveGone(DWORD code) {
    return code == ERROR_INVALID_HANDLE || code == ERROR_DEV_NOT_EXIST || code == ERROR_FILE_NOT_FOUND ||
           code == ErrorNoSuchDevice;
}

int __stdcall RealDeviceIoControl(void* handle, unsigned long code, void* in, unsigned long inSize,
                                  void* out, unsigned long outSize, unsigned long* returned,
                                  void* overlapped) {
    DWORD count = 0;
    const BOOL ok = ::DeviceIoControl(static_cast<HANDLE>(handle), code, in, inSize, out, outSize,
                                      &count, static_cast<LPOVERLAPPED>(overlapped));
    if (returned != nullptr) *returned = count;
    return ok;
}
}  // namespace

TAtapi::DeviceCallOutcome TAtapi::DevicePassThrough(DeviceCallError& error) {
    const DeviceIoControlFn call =
        deviceCall_.deviceIoControl != nullptr ? deviceCall_.deviceIoControl : RealDeviceIoControl;
    unsigned long returned = 0;
    const int ok = call(reinterpret_cast<void*>(CurrentHandle), IoctlScsiPassThroughDirect,
                        &PassThroughBlock, sizeof PassThroughBlock, &PassThroughBlock,
                        sizeof PassThroughBlock, &returned, nullptr);
    if (ok) return DeviceCallOutcome::Completed;
    const DWORD code = ::GetLastError();
    if (code == ErrorSemTimeout || code == ErrorIoDevice) return DeviceCallOutcome::TransportError;
    error.code = code;
    error.gone = DriveGone(code);
    return DeviceCallOutcome::Failed;
}

}  // namespace huzo
