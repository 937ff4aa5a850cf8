// The simulated drive under Linux's SG_IO: stands in for ioctl(fd, SG_IO, hdr) on the
// simulated platform's device handles. Linux only.
#pragma once

namespace huzo::sim {

// An SgIoFn: context is the SimPlatform, fd one of its open device handles, sgIoHdr a
// struct sg_io_hdr. How the drive's answer is presented:
//  - completed: status is the SCSI status (0 GOOD, 2 CHECK CONDITION); sense data, when
//    there is some, goes to sbp (up to mx_sb_len bytes, sb_len_wr set) with DRIVER_SENSE
//    (0x08) in driver_status; resid is the part of dxfer_len not moved.
//  - forced status 0: the call fails, -1 with EACCES; forced 1: status GOOD; forced S:
//    status S, with sense when the fault gives one.
//  - hang: the platform's clock runs on by the header's time-out (60 s when it is 0) and
//    the call returns 0 with host_status DID_TIME_OUT (0x03).
// Unknown or closed descriptors fail with EBADF, a header that is not 'S' with ENOSYS, a
// command length outside 6-16 or an unknown direction with EINVAL.
int SimSgIo(void* context, int fd, void* sgIoHdr, int* error);

}  // namespace huzo::sim
