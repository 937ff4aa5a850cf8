// DeviceIoControl for tests on Windows: a replacement with DeviceIoControl's shape that
// answers IOCTL_SCSI_PASS_THROUGH_DIRECT on made-up handles from simulated drives, the
// way the system's pass-through service would, so that the program's own pass-through
// back end runs unchanged above it.
#pragma once

#include "drive/device_call.h"
#include "platform/platform_services.h"
#include "sim/simulated_drive.h"

#include <cstdint>

namespace huzo::sim {

class DeviceIoControlAdapter {
public:
    // The replacement has no context of its own: the adapter is one per process. Creating
    // one makes it the one the replacement routes to; destroying it ends that.
    DeviceIoControlAdapter();
    ~DeviceIoControlAdapter();
    DeviceIoControlAdapter(const DeviceIoControlAdapter&) = delete;
    DeviceIoControlAdapter& operator=(const DeviceIoControlAdapter&) = delete;

    // A made-up device handle answered by drive.
    void Attach(DeviceHandle handle, SimulatedDrive& drive);

    // The next count calls run on the drive as usual and then fail with this system error
    // code, as a driver that reports a time-out (121) or an I/O error (1117) does.
    void FailWith(std::uint32_t error, int count = 1);

    // What to hand to TAtapi.
    DeviceCall Call() const;

    int Calls() const { return calls_; }
    // The sizes the last call was given, and the handle.
    unsigned long LastInSize() const { return lastInSize_; }
    unsigned long LastOutSize() const { return lastOutSize_; }
    DeviceHandle LastHandle() const { return lastHandle_; }

    // The replacement itself.
    static int __stdcall DeviceIoControl(void* handle, unsigned long code, void* in,
                                         unsigned long inSize, void* out, unsigned long outSize,
                                         unsigned long* returned, void* overlapped);

private:
    int Run(void* handle, unsigned long code, void* in, unsigned long inSize, void* out,
            unsigned long outSize, unsigned long* returned);

    static constexpr int MaxDrives = 8;
    DeviceHandle handles_[MaxDrives] = {};
    SimulatedDrive* drives_[MaxDrives] = {};
    int driveCount_ = 0;
    std::uint32_t failError_ = 0;
    int failCount_ = 0;
    int calls_ = 0;
    unsigned long lastInSize_ = 0;
    unsigned long lastOutSize_ = 0;
    DeviceHandle lastHandle_ = 0;
};

}  // namespace huzo::sim
