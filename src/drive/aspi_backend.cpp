// The ASPI back end: one request record, completion signalled through an event.
#include "drive/tatapi.h"

#include <cstring>
#include <new>

namespace huzo {

namespace {
constexpr std::uint32_t AspiWaitMs = 30000;
}

std::uint8_t TAtapi::ExecuteAspi(const CommandBlock& block, std::uint8_t* buffer,
                                 std::uint32_t length, std::uint8_t direction) {
    lastUnanswered_ = true;
    // Without a loaded layer there is no record and no entry point: the command fails the
    // way a transport failure does, and nothing is sent. The same holds once the layer has
    // kept more records than the program gives it (it has stopped answering).
    if (RequestRecord == nullptr || SendASPI32Command == nullptr || aspiRetired_) return SS_ERR;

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
        lastUnanswered_ = false;
        return srb.SRB_Status;
    }
    const WaitResult waited = WaitAspiCompletion(event);
    platform_.CloseEvent(event);
    if (waited == WaitResult::Signalled) {
        lastUnanswered_ = false;
        return srb.SRB_Status;
    }
    AbortAspiRequest();
    // A record the layer still holds after the abort may yet be written by it: it is never
    // used again, and the next command gets a fresh one.
    if (RequestRecord->SRB_Status == SS_PENDING) {
        if (AbandonRecord(RequestRecord, true)) {
            RequestRecord = new (std::nothrow) SrbExecScsiCmd{};
        } else {
            aspiRetired_ = true;  // kept in RequestRecord, never written again
        }
    }
    return SS_ERR;
}

// The wait lasts AspiWaitMs on the platform's clock, as one wait would, but in slices of at
// most AliveWaitSliceMs with a message pass between them (input left queued: a command is
// under way), so that a drive which takes its time never leaves the window unpainted.
WaitResult TAtapi::WaitAspiCompletion(EventHandle event) {
    const std::uint64_t end = platform_.ElapsedMs() + AspiWaitMs;
    for (;;) {
        const std::uint64_t now = platform_.ElapsedMs();
        const std::uint64_t left = end > now ? end - now : 0;
        const WaitResult waited =
            platform_.WaitForEvent(event, static_cast<std::uint32_t>(left < AliveWaitSliceMs ? left : AliveWaitSliceMs));
        if (waited != WaitResult::TimedOut) return waited;
        if (platform_.ElapsedMs() >= end) return WaitResult::TimedOut;
        platform_.ProcessMessagesExceptInput();
    }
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

// Records the layer never handed back are kept until the layer is unloaded at the end.
// There is room for AbandonedRecordLimit of them: a layer that keeps that many has stopped
// answering, and the caller stops sending it anything.
bool TAtapi::AbandonRecord(void* record, bool execRecord) {
    if (abandonedCount_ >= AbandonedRecordLimit) return false;
    abandoned_[abandonedCount_++] = AbandonedRecord{record, execRecord};
    return true;
}

void TAtapi::ReleaseAbandonedRecords() {
    for (int i = 0; i < abandonedCount_; ++i) {
        if (abandoned_[i].exec) delete static_cast<SrbExecScsiCmd*>(abandoned_[i].record);
        else delete static_cast<SrbGetDevType*>(abandoned_[i].record);
    }
    abandonedCount_ = 0;
}

}  // namespace huzo
