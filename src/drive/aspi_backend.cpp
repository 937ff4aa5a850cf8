// The ASPI back end: one request record, completion signalled through an event.
#include "drive/tatapi.h"

#include <cstring>

namespace huzo {

namespace {
constexpr std::uint32_t AspiWaitMs = 30000;
}

std::uint8_t TAtapi::ExecuteAspi(const CommandBlock& block, std::uint8_t* buffer,
                                 std::uint32_t length, std::uint8_t direction) {
    // Without a loaded layer there is no record and no entry point: the command fails the
    // way a transport failure does, and nothing is sent.
    if (RequestRecord == nullptr || SendASPI32Command == nullptr) return SS_ERR;

    EventHandle event = platform_.CreateEvent();
    if (event == nullptr) return SS_ERR;

    SrbExecScsiCmd& srb = *RequestRecord;
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Status = SS_PENDING;
    srb.SRB_HaId = CurrentAdapter;
    srb.SRB_Flags = static_cast<std::uint8_t>(direction + SRB_EVENT_NOTIFY);
    srb.SRB_Target = CurrentTarget;
    srb.SRB_Lun = CurrentLun;
    srb.SRB_BufLen = length;
    srb.SRB_SenseLen = 14;
    srb.SRB_BufPointer = buffer;
    srb.SRB_CDBLen = 12;
    srb.SRB_PostProc = event;
    std::memcpy(srb.CDBByte, block.bytes, sizeof block.bytes);

    SendASPI32Command(&srb);

    if (srb.SRB_Status != SS_PENDING) {
        platform_.CloseEvent(event);
        return srb.SRB_Status;
    }
    const WaitResult waited = platform_.WaitForEvent(event, AspiWaitMs);
    platform_.CloseEvent(event);
    if (waited == WaitResult::Signalled) return srb.SRB_Status;
    AbortAspiRequest();
    return SS_ERR;
}

void TAtapi::AbortAspiRequest() {
    SrbAbort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = CurrentAdapter;
    abort.SRB_Flags = 0;
    abort.SRB_Hdr_Rsvd = 0;
    abort.SRB_ToAbort = RequestRecord;
    SendASPI32Command(&abort);
}

}  // namespace huzo
