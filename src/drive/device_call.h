// The one system call at the bottom of the device back end, reached through a
// replaceable function so that tests can put a simulated drive under it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace huzo {

#if defined(_WIN32)
// DeviceIoControl's shape. The replacement reports failure like the real call: returns 0
// and leaves the error code for GetLastError.
using DeviceIoControlFn = int(__stdcall*)(void* handle, unsigned long code, void* in,
                                          unsigned long inSize, void* out, unsigned long outSize,
                                          unsigned long* returned, void* overlapped);
struct DeviceCall {
    DeviceIoControlFn deviceIoControl = nullptr;  // null: the real DeviceIoControl
};
#else
// ioctl(fd, SG_IO, hdr) with a context for the replacement. Returns what ioctl returns;
// on -1 the error number is written to *error.
using SgIoFn = int (*)(void* context, int fd, void* sgIoHdr, int* error);
struct DeviceCall {
    SgIoFn sgIo = nullptr;  // null: the real ioctl
    void* context = nullptr;
};

// How an SG_IO request that the ioctl carried out ended, from its host and driver statuses:
// completed (the SCSI status and sense describe it), a transport error (time-out, abort,
// bus reset: the drive may come back), or failed (the drive is gone or unreachable; text
// gets a line saying so for the message dialog).
enum class SgIoResult { Completed, TransportError, Failed };
SgIoResult ClassifySgIoResult(unsigned hostStatus, unsigned driverStatus, char* text, std::size_t size);
#endif

}  // namespace huzo
