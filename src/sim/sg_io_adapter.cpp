// SG_IO on the simulated platform's device handles.
#include "sim/sg_io_adapter.h"

#include "sim/sim_platform.h"

#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace huzo::sim {

namespace {

// The driver_status reported when sense bytes were returned.
constexpr unsigned char DriverSense = 0x08;
// The host_status reported for a command that timed out.
constexpr unsigned short DidTimeOut = 0x03;
// The timeout in milliseconds used when hdr->timeout is 0.
constexpr unsigned int DefaultTimeoutMs = 60000;

int Fail(int* error, int code) {
    if (error != nullptr) *error = code;
    return -1;
}

}  // namespace

DeviceCall SimPlatform::DeviceCallHook() {
    DeviceCall call;
    call.sgIo = &SimSgIo;
    call.context = this;
    return call;
}

// Serves one SG_IO request against the drive behind fd. It checks the header, runs the command
// through SimulatedDrive::Execute and fills the header's status fields. A return of -1, with an
// errno value in error, is a failed call; 0 means the request ran, and the header holds its
// outcome.
int SimSgIo(void* context, int fd, void* sgIoHdr, int* error) {
    auto* platform = static_cast<SimPlatform*>(context);
    auto* hdr = static_cast<sg_io_hdr_t*>(sgIoHdr);
    if (platform == nullptr || hdr == nullptr) return Fail(error, EFAULT);
    // Presence is brought up to date first, so a drive that has left or come back since the last
    // call is seen.
    platform->UpdatePresence();
    // The node's drive has left the bus: every call fails as on a removed device.
    if (platform->HandleGone(fd)) return Fail(error, ENODEV);
    SimulatedDrive* drive = platform->DriveForHandle(fd);
    if (drive == nullptr) return Fail(error, EBADF);
    if (hdr->interface_id != 'S') return Fail(error, ENOSYS);
    if (hdr->cmdp == nullptr || hdr->cmd_len < 6 || hdr->cmd_len > 16 || hdr->iovec_count != 0)
        return Fail(error, EINVAL);

    // These are the direction codes Execute takes: 0 for none, 16 toward the drive and 8 from it.
    // A bidirectional transfer is treated as coming from the drive.
    std::uint8_t direction = 0;
    switch (hdr->dxfer_direction) {
    case SG_DXFER_NONE: direction = 0; break;
    case SG_DXFER_TO_DEV: direction = 16; break;
    case SG_DXFER_FROM_DEV:
    case SG_DXFER_TO_FROM_DEV: direction = 8; break;
    default: return Fail(error, EINVAL);
    }
    std::uint8_t cdb[12] = {};
    // At most 12 CDB bytes are passed: bytes 13 to 16 of a longer command are dropped, and a
    // shorter command is zero-padded.
    std::memcpy(cdb, hdr->cmdp, std::min<std::size_t>(hdr->cmd_len, sizeof cdb));
    const std::uint32_t length = direction == 0 ? 0 : hdr->dxfer_len;

    const Reply reply = drive->Execute(cdb, static_cast<std::uint8_t*>(hdr->dxferp), length, direction);

    hdr->status = 0;
    hdr->masked_status = 0;
    hdr->msg_status = 0;
    hdr->sb_len_wr = 0;
    hdr->host_status = 0;
    hdr->driver_status = 0;
    hdr->resid = 0;
    hdr->duration = 1;
    hdr->info = SG_INFO_OK;

    if (reply.kind == Reply::Kind::Hang) {
        const unsigned int timeout = hdr->timeout != 0 ? hdr->timeout : DefaultTimeoutMs;
        // A hung command costs the full timeout on the simulated clock, 60 seconds when none was
        // given. It reports a timeout with nothing transferred.
        platform->AdvanceClock(timeout);
        hdr->host_status = DidTimeOut;
        hdr->resid = static_cast<int>(length);
        hdr->duration = timeout;
        hdr->info = SG_INFO_CHECK;
        return 0;
    }
    if (reply.kind == Reply::Kind::Forced) {
        // A forced status of 0 fails the call itself. A forced status of 1 stands for good status
        // (0), and any other value is reported as the SCSI status.
        if (reply.forcedStatus == 0) return Fail(error, EACCES);
        hdr->status = reply.forcedStatus == 1 ? 0 : reply.forcedStatus;
    } else {
        hdr->status = reply.scsiStatus;
    }
    if (reply.hasSense && hdr->sbp != nullptr && hdr->mx_sb_len > 0) {
        // Sense bytes are copied only up to what the caller's buffer holds.
        const std::size_t count = std::min<std::size_t>(hdr->mx_sb_len, sizeof reply.sense);
        std::memcpy(hdr->sbp, reply.sense, count);
        hdr->sb_len_wr = static_cast<unsigned char>(count);
        hdr->driver_status = DriverSense;
    }
    // masked_status is the status shifted right by one bit, as the sg driver reports it: status 2
    // gives 1.
    hdr->masked_status = static_cast<unsigned char>((hdr->status >> 1) & 0x7F);
    // resid is the part not transferred and is never negative: 512 bytes requested and 36
    // transferred leave 476.
    hdr->resid = static_cast<int>(length - std::min(length, reply.transferred));
    if (hdr->status != 0 || hdr->driver_status != 0) hdr->info = SG_INFO_CHECK;
    return 0;
}

}  // namespace huzo::sim
