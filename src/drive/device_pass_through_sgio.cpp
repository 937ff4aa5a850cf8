// The device back end on Linux: the pass-through block is carried out with ioctl(SG_IO)
// on the open /dev/srN node.
//
// Status mapping, modelled on the Windows rule:
// - ioctl fails (returns -1): the call itself failed; errno is the error shown, status 0.
// - ioctl succeeds but the host adapter or the driver reports an error of its own (time-out,
//   bus reset, aborted command): this is what Windows reports as error 121 (time-out) or
//   1117 (I/O device error), so, as there, nothing is shown and the SCSI status is used as
//   it stands (1 when it is 0).
// - otherwise the SCSI status byte and the sense data describe the command.
#include "drive/tatapi.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace huzo {

namespace {

int RealSgIo(void*, int fd, void* hdr, int* error) {
    const int result = ::ioctl(fd, SG_IO, hdr);
    if (result == -1) *error = errno;
    return result;
}

constexpr unsigned DriverSense = 0x08;  // DRIVER_SENSE: sense data was written, not an error

}  // namespace

TAtapi::DeviceCallOutcome TAtapi::DevicePassThrough(std::uint32_t& error) {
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
        error = static_cast<std::uint32_t>(callError);
        return DeviceCallOutcome::Failed;
    }
    sptd.ScsiStatus = hdr.status;
    if (hdr.host_status != 0 || (hdr.driver_status & ~DriverSense) != 0)
        return DeviceCallOutcome::TransportError;
    return DeviceCallOutcome::Completed;
}

}  // namespace huzo
