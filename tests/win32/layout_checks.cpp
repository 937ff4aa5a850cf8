// The request layouts of the transports against the system's own headers, checked when
// this file compiles: in the 32-bit build against the published 32-bit offsets (which
// transport_layouts.h also checks), in both builds against the SDK's structure.
#include "drive/transport_layouts.h"

#include "platform/win32/windows_api.h"

#include <winioctl.h>
#include <ntddscsi.h>

#include <cstddef>

namespace huzo {
namespace {

using Sdk = SCSI_PASS_THROUGH_DIRECT;

static_assert(IoctlScsiPassThroughDirect == IOCTL_SCSI_PASS_THROUGH_DIRECT);
static_assert(sizeof(ScsiPassThroughDirect) == sizeof(Sdk));
static_assert(offsetof(ScsiPassThroughDirect, Length) == offsetof(Sdk, Length));
static_assert(offsetof(ScsiPassThroughDirect, ScsiStatus) == offsetof(Sdk, ScsiStatus));
static_assert(offsetof(ScsiPassThroughDirect, PathId) == offsetof(Sdk, PathId));
static_assert(offsetof(ScsiPassThroughDirect, TargetId) == offsetof(Sdk, TargetId));
static_assert(offsetof(ScsiPassThroughDirect, Lun) == offsetof(Sdk, Lun));
static_assert(offsetof(ScsiPassThroughDirect, CdbLength) == offsetof(Sdk, CdbLength));
static_assert(offsetof(ScsiPassThroughDirect, SenseInfoLength) == offsetof(Sdk, SenseInfoLength));
static_assert(offsetof(ScsiPassThroughDirect, DataIn) == offsetof(Sdk, DataIn));
static_assert(offsetof(ScsiPassThroughDirect, DataTransferLength) ==
              offsetof(Sdk, DataTransferLength));
static_assert(offsetof(ScsiPassThroughDirect, TimeOutValue) == offsetof(Sdk, TimeOutValue));
static_assert(offsetof(ScsiPassThroughDirect, DataBuffer) == offsetof(Sdk, DataBuffer));
static_assert(offsetof(ScsiPassThroughDirect, SenseInfoOffset) == offsetof(Sdk, SenseInfoOffset));
static_assert(offsetof(ScsiPassThroughDirect, Cdb) == offsetof(Sdk, Cdb));
static_assert(PassThroughDataIn == SCSI_IOCTL_DATA_IN);
static_assert(PassThroughDataOut == SCSI_IOCTL_DATA_OUT);
static_assert(PassThroughNoData == SCSI_IOCTL_DATA_UNSPECIFIED);

#if defined(_WIN64)
// The 64-bit build keeps native pointers: the sense buffer follows the filler.
static_assert(offsetof(PassThroughBlockLayout, SenseBuffer) == sizeof(Sdk) + 4);
#else
static_assert(sizeof(Sdk) == 44);
static_assert(sizeof(PassThroughBlockLayout) == 80);
static_assert(sizeof(SrbExecScsiCmd) == 80);
static_assert(offsetof(SrbExecScsiCmd, SRB_PostProc) == 24);
static_assert(offsetof(SrbExecScsiCmd, SenseArea) == 64);
static_assert(sizeof(SrbAbort) == 12);
static_assert(sizeof(SrbGetDevType) == 12);
#endif

}  // namespace
}  // namespace huzo
