// The device back end on Linux: the pass-through block is carried out with ioctl(SG_IO)
// on the open /dev/srN node.
//
// Status mapping, modelled on the Windows rule:
// - ioctl fails (returns -1): the call itself failed; errno is the error shown, status 0.
// - the host adapter or the driver says the command timed out, was aborted or met a bus
//   reset (DID_TIME_OUT, DID_ABORT, DID_RESET, DRIVER_TIMEOUT): this is what Windows
//   reports as error 121 (time-out) or 1117 (I/O device error), so, as there, nothing is
//   shown and the command counts as a transport error.
// - any other host or driver error (DID_NO_CONNECT, DID_BAD_TARGET, DID_ERROR, ...): the
//   drive is gone or cannot be reached; the command fails with status 0 and a text naming
//   the error is shown, as the Windows back end does for its other errors.
// - otherwise the SCSI status byte and the sense data describe the command.
#include "drive/tatapi.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace huzo {

namespace {

int RealSgIo(void*, int fd, void* hdr, int* error) {
    const int result = ::ioctl(fd, SG_IO, hdr);
    if (result == -1) *error = errno;
    return result;
}

// Host statuses (the kernel's DID_* values).
constexpr unsigned DidNoConnect = 0x01;
constexpr unsigned DidBusBusy = 0x02;
constexpr unsigned DidTimeOut = 0x03;
constexpr unsigned DidBadTarget = 0x04;
constexpr unsigned DidAbort = 0x05;
constexpr unsigned DidParity = 0x06;
constexpr unsigned DidError = 0x07;
constexpr unsigned DidReset = 0x08;
constexpr unsigned DidBadIntr = 0x09;
// Driver statuses: the low three bits are the driver's error, DRIVER_SENSE only says that
// sense data was written, and the high four bits are suggestions that go with an error.
constexpr unsigned DriverSense = 0x08;
constexpr unsigned DriverErrorMask = 0x07;
constexpr unsigned DriverTimeout = 0x06;

const char* HostStatusName(unsigned host) {
    switch (host) {
    case DidNoConnect: return "DID_NO_CONNECT";
    case DidBusBusy: return "DID_BUS_BUSY";
    case DidBadTarget: return "DID_BAD_TARGET";
    case DidParity: return "DID_PARITY";
    case DidError: return "DID_ERROR";
    case DidBadIntr: return "DID_BAD_INTR";
    default: return nullptr;
    }
}

}  // namespace

SgIoResult ClassifySgIoResult(unsigned hostStatus, unsigned driverStatus, char* text, std::size_t size) {
    if (size > 0) text[0] = '\0';
    const unsigned driverError = driverStatus & ~DriverSense;
    const bool driverTimeOut = (driverError & DriverErrorMask) == DriverTimeout;
    const bool hostLenient = hostStatus == DidTimeOut || hostStatus == DidAbort || hostStatus == DidReset;
    if (hostStatus == 0 && driverError == 0) return SgIoResult::Completed;
    if ((hostStatus == 0 || hostLenient) && (driverError == 0 || driverTimeOut))
        return SgIoResult::TransportError;
    if (hostStatus == DidNoConnect) {
        std::snprintf(text, size, "The drive is not connected (host status DID_NO_CONNECT).");
    } else if (hostStatus == DidBadTarget) {
        std::snprintf(text, size, "The drive cannot be reached (host status DID_BAD_TARGET).");
    } else if (hostStatus != 0 && !hostLenient) {
        const char* name = HostStatusName(hostStatus);
        if (name != nullptr)
            std::snprintf(text, size, "The drive's adapter reported an error (host status %s).", name);
        else
            std::snprintf(text, size, "The drive's adapter reported an error (host status 0x%x).", hostStatus);
    } else {
        std::snprintf(text, size, "The SCSI driver reported an error (driver status 0x%x).", driverStatus);
    }
    return SgIoResult::Failed;
}

TAtapi::DeviceCallOutcome TAtapi::DevicePassThrough(DeviceCallError& error) {
    ScsiPassThroughDirect& sptd = PassThroughBlock.Sptd;
    sg_io_hdr_t hdr;
    std::memset(&hdr, 0, sizeof hdr);
    hdr.interface_id = 'S';
    hdr.cmd_len = sptd.CdbLength;
    hdr.cmdp = sptd.Cdb;
    hdr.mx_sb_len = sptd.SenseInfoLength;
    hdr.sbp = PassThroughBlock.SenseBuffer;
    hdr.dxfer_len = sptd.DataTransferLength;
    hdr.dxferp = sptd.DataBuffer;
    if (sptd.DataTransferLength == 0 || sptd.DataBuffer == nullptr || sptd.DataIn == PassThroughNoData)
        hdr.dxfer_direction = SG_DXFER_NONE;
    else if (sptd.DataIn == PassThroughDataIn)
        hdr.dxfer_direction = SG_DXFER_FROM_DEV;
    else
        hdr.dxfer_direction = SG_DXFER_TO_DEV;
    hdr.timeout = sptd.TimeOutValue * 1000;  // milliseconds

    int callError = 0;
    const SgIoFn call = deviceCall_.sgIo != nullptr ? deviceCall_.sgIo : RealSgIo;
    const int fd = static_cast<int>(CurrentHandle);
    if (call(deviceCall_.context, fd, &hdr, &callError) == -1) {
        error.code = static_cast<std::uint32_t>(callError);
        // The node's device has been removed (the drive left the bus).
        error.gone = callError == ENODEV || callError == ENXIO;
        return DeviceCallOutcome::Failed;
    }
    switch (ClassifySgIoResult(hdr.host_status, hdr.driver_status, error.text, sizeof error.text)) {
    case SgIoResult::Completed:
        sptd.ScsiStatus = hdr.status;
        // What was moved, as the Windows service leaves it in the block: the length asked
        // for less resid (a resid out of range counts as nothing moved).
        if (hdr.dxfer_direction != SG_DXFER_NONE)
            sptd.DataTransferLength =
                hdr.resid >= 0 && static_cast<unsigned>(hdr.resid) <= hdr.dxfer_len ? hdr.dxfer_len - static_cast<unsigned>(hdr.resid) : 0;
        return DeviceCallOutcome::Completed;
    case SgIoResult::TransportError:
        sptd.ScsiStatus = hdr.status;
        return DeviceCallOutcome::TransportError;
    case SgIoResult::Failed:
        error.gone = hdr.host_status == DidNoConnect;
        break;
    }
    return DeviceCallOutcome::Failed;
}

}  // namespace huzo
