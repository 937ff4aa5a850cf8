// Request layouts of the two transports, as published for Windows (SCSI pass-through
// direct) and ASPI for Win32. 64-bit builds keep the fields with native pointer sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace huzo {

// SCSI_PASS_THROUGH_DIRECT, natural alignment as in ntddscsi.h.
struct ScsiPassThroughDirect {
    std::uint16_t Length;
    std::uint8_t ScsiStatus;
    std::uint8_t PathId;
    std::uint8_t TargetId;
    std::uint8_t Lun;
    std::uint8_t CdbLength;
    std::uint8_t SenseInfoLength;
    std::uint8_t DataIn;
    std::uint32_t DataTransferLength;
    std::uint32_t TimeOutValue;
    void* DataBuffer;
    std::uint32_t SenseInfoOffset;
    std::uint8_t Cdb[16];
};

// The pass-through request with its sense buffer: input and output of the control call.
struct PassThroughBlockLayout {
    ScsiPassThroughDirect Sptd;
    std::uint32_t Filler;
    std::uint8_t SenseBuffer[32];
};

constexpr std::uint8_t PassThroughDataOut = 0;
constexpr std::uint8_t PassThroughDataIn = 1;
constexpr std::uint8_t PassThroughNoData = 2;
constexpr std::uint32_t IoctlScsiPassThroughDirect = 0x4D014;

#pragma pack(push, 1)
// SRB_ExecSCSICmd.
struct SrbExecScsiCmd {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    std::uint8_t SRB_Target;
    std::uint8_t SRB_Lun;
    std::uint16_t SRB_Rsvd1;
    std::uint32_t SRB_BufLen;
    std::uint8_t* SRB_BufPointer;
    std::uint8_t SRB_SenseLen;
    std::uint8_t SRB_CDBLen;
    std::uint8_t SRB_HaStat;
    std::uint8_t SRB_TargStat;
    void* SRB_PostProc;
    void* SRB_Rsvd2;
    std::uint8_t SRB_Rsvd3[16];
    std::uint8_t CDBByte[16];
    std::uint8_t SenseArea[16];
};

// SRB_Abort.
struct SrbAbort {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    void* SRB_ToAbort;
};

// SRB_GDEVBlock.
struct SrbGetDevType {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    std::uint8_t SRB_Target;
    std::uint8_t SRB_Lun;
    std::uint8_t SRB_DeviceType;
    std::uint8_t SRB_Rsvd1;
};
#pragma pack(pop)

constexpr std::uint8_t SC_GET_DEV_TYPE = 1;
constexpr std::uint8_t SC_EXEC_SCSI_CMD = 2;
constexpr std::uint8_t SC_ABORT_SRB = 3;
constexpr std::uint8_t SS_PENDING = 0;
constexpr std::uint8_t SS_COMP = 1;
constexpr std::uint8_t SS_ERR = 4;
// SRB_HaStat: the data phase over- or underran (with SRB_Status SS_ERR). The request
// carries no count of the bytes moved: this is all an ASPI layer says of a short transfer.
constexpr std::uint8_t HASTAT_DO_DU = 0x12;
constexpr std::uint8_t SRB_EVENT_NOTIFY = 0x40;
constexpr std::uint8_t DTYPE_CDROM = 5;

// The two ASPI entry points (cdecl, as the layer exports them).
using SendAspi32CommandFn = std::uint32_t (*)(void* srb);
using GetAspi32SupportInfoFn = std::uint32_t (*)();

#if UINTPTR_MAX == 0xFFFFFFFFu
// The published 32-bit layouts.
static_assert(sizeof(ScsiPassThroughDirect) == 44);
static_assert(sizeof(PassThroughBlockLayout) == 80);
static_assert(offsetof(PassThroughBlockLayout, SenseBuffer) == 48);
static_assert(offsetof(ScsiPassThroughDirect, DataTransferLength) == 12);
static_assert(offsetof(ScsiPassThroughDirect, DataBuffer) == 20);
static_assert(offsetof(ScsiPassThroughDirect, SenseInfoOffset) == 24);
static_assert(offsetof(ScsiPassThroughDirect, Cdb) == 28);
static_assert(sizeof(SrbExecScsiCmd) == 80);
static_assert(offsetof(SrbExecScsiCmd, SRB_BufLen) == 12);
static_assert(offsetof(SrbExecScsiCmd, SRB_SenseLen) == 20);
static_assert(offsetof(SrbExecScsiCmd, SRB_TargStat) == 23);
static_assert(offsetof(SrbExecScsiCmd, SRB_PostProc) == 24);
static_assert(offsetof(SrbExecScsiCmd, CDBByte) == 48);
static_assert(offsetof(SrbExecScsiCmd, SenseArea) == 64);
static_assert(sizeof(SrbAbort) == 12);
static_assert(sizeof(SrbGetDevType) == 12);
#endif

}  // namespace huzo
