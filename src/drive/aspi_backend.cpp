// The ASPI back end: one request record, completion signalled through an event.
#include "drive/tatapi.h"

#include <cstring>

namespace huzo {

namespace {
constexpr std::uint32_t AspiWaitMs = 30000;
constexpr std::uint8_t SsInvalidHa = 0x81;     // SS_INVALID_HA
constexpr std::uint8_t SsNoDevice = 0x82;      // SS_NO_DEVICE
constexpr std::uint8_t HaStatSelectionTimeOut = 0x11;  // HASTAT_SEL_TO

// What the layer answers for an address where no device is (any more).
bool NoDeviceAtAddress(const SrbExecScsiCmd& srb) {
    return srb.SRB_Status == SsNoDevice || srb.SRB_Status == SsInvalidHa ||
           (srb.SRB_Status == SS_ERR && srb.SRB_HaStat == HaStatSelectionTimeOut);
}
}

std::uint8_t TAtapi::ExecuteAspi(const CommandBlock& block, std::uint8_t* buffer,
                                 std::uint32_t length, std::uint8_t direction) {
    lastUnanswered_ = true;
    lastGone_ = false;
    lastShort_ = false;
    // Without a loaded layer there is no record and no entry point: the command fails the
    // way a transport failure does, and nothing is sent. The same holds once the layer has
    // kept more records than the program gives it (it has stopped answering).
    if (RequestRecord == nullptr || SendASPI32Command == nullptr || aspiRetired_) return SS_ERR;
    if (length > AspiDataSize || (length != 0 && buffer == nullptr)) return SS_ERR;

    EventHandle event = platform_.CreateEvent();
    if (event == nullptr) return SS_ERR;

    AspiRequest& request = aspiRequests_[aspiRequestInUse_];
    // The layer works on the request's own buffer. It starts as the caller's buffer, so
    // that whatever a short reply leaves unwritten reads as it did before the command.
    if (length != 0) std::memcpy(request.data, buffer, length);
    SrbExecScsiCmd& srb = request.record;
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Status = SS_PENDING;
    srb.SRB_HaStat = 0;  // written by the layer; nothing of an earlier request is taken for it
    srb.SRB_HaId = CurrentAdapter;
    srb.SRB_Flags = static_cast<std::uint8_t>(direction + SRB_EVENT_NOTIFY);
    srb.SRB_Target = CurrentTarget;
    srb.SRB_Lun = CurrentLun;
    srb.SRB_BufLen = length;
    srb.SRB_SenseLen = 14;
    srb.SRB_BufPointer = request.data;
    srb.SRB_CDBLen = 12;
    srb.SRB_PostProc = event;
    std::memcpy(srb.CDBByte, block.bytes, sizeof block.bytes);

    // A request the layer took as pending (SendASPI32Command answered SS_PENDING) ends with
    // its event set, and the event is the layer's last touch of it: a layer that finishes
    // on a thread of its own writes SRB_Status first and sets the event a moment later. So
    // the event is waited for even when the status has already changed: closed before the
    // layer sets it, the handle may already be the next command's event, signalled before
    // that command has run (its status still pending, its data not yet come).
    const std::uint32_t sent = SendASPI32Command(&srb);

    WaitResult waited = WaitResult::Signalled;
    if (sent == SS_PENDING || srb.SRB_Status == SS_PENDING) waited = WaitAspiCompletion(event, srb);
    if (waited != WaitResult::Signalled) {
        // Aborted while the event still exists: the layer may finish the request on the
        // abort, and it signals the event it was given.
        AbortAspiRequest();
        if (srb.SRB_Status == SS_PENDING) {
            // The layer keeps the request: its event and buffer stay with it, and the next
            // command goes out in a request of its own.
            if (!KeepAspiRequest(event)) aspiRetired_ = true;  // never written again
            return SS_ERR;
        }
        platform_.CloseEvent(event);
        return SS_ERR;
    }
    platform_.CloseEvent(event);
    if (direction == DirIn && length != 0) std::memcpy(buffer, request.data, length);
    // No drive answered at the address: it has left the bus.
    if (NoDeviceAtAddress(srb)) {
        lastGone_ = true;
        return srb.SRB_Status;
    }
    lastUnanswered_ = false;
    return ShortTransferStatus(srb, length, direction);
}

// The request carries no count of the bytes moved (SRB_BufLen is only what was offered):
// a layer reports a data phase that came out shorter (or longer) than offered as SS_ERR
// with host adapter status HASTAT_DO_DU, the target's status GOOD. Such a command is
// handled as the device back ends handle a short transfer: a data-out command has failed
// (the layer's SS_ERR stands); a read is an answer, the reads whose data is used whole
// failing in the command set. An over- or underrun with the target's CHECK CONDITION is
// a refusal like any other.
std::uint8_t TAtapi::ShortTransferStatus(const SrbExecScsiCmd& srb, std::uint32_t length,
                                         std::uint8_t direction) {
    const std::uint8_t status = srb.SRB_Status;
    if (status != SS_ERR || srb.SRB_HaStat != HASTAT_DO_DU || srb.SRB_TargStat != 0) return status;
    if (direction == DirNone || length == 0) return status;
    lastShort_ = true;
    return direction == DirIn ? SS_COMP : status;
}

// The wait lasts AspiWaitMs on the platform's clock, as one wait would, but in slices of at
// most AliveWaitSliceMs with a message pass between them (input left queued: a command is
// under way), so that a drive which takes its time never leaves the window unpainted.
// An event set while its request is still pending was not set by this request's layer (an
// earlier request's layer setting a handle since given to this event): it is reset and the
// wait goes on. The request's own signal may have come before that reset, so from then on
// a slice that runs out with the request finished counts as its signal.
WaitResult TAtapi::WaitAspiCompletion(EventHandle event, const SrbExecScsiCmd& request) {
    const auto finished = [&request] {
        return static_cast<const volatile std::uint8_t&>(request.SRB_Status) != SS_PENDING;
    };
    const std::uint64_t end = platform_.ElapsedMs() + AspiWaitMs;
    bool reset = false;
    for (;;) {
        const std::uint64_t now = platform_.ElapsedMs();
        const std::uint64_t left = end > now ? end - now : 0;
        const WaitResult waited =
            platform_.WaitForEvent(event, static_cast<std::uint32_t>(left < AliveWaitSliceMs ? left : AliveWaitSliceMs));
        if (waited == WaitResult::Signalled) {
            if (finished()) return waited;
            platform_.ResetEvent(event);
            reset = true;
        } else if (waited != WaitResult::TimedOut) {
            return waited;
        } else if (reset && finished()) {
            return WaitResult::Signalled;
        }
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

// Requests the layer never handed back are kept until the layer is unloaded at the end.
// There is room for AbandonedRecordLimit of them of each kind: a layer that keeps that many
// has stopped answering, and the caller stops sending it anything.
bool TAtapi::AbandonRecord(SrbGetDevType* record) {
    if (abandonedCount_ >= AbandonedRecordLimit) return false;
    abandoned_[abandonedCount_++] = record;
    return true;
}

void TAtapi::ReleaseAbandonedRecords() {
    for (int i = 0; i < abandonedCount_; ++i) delete abandoned_[i];
    abandonedCount_ = 0;
}

bool TAtapi::KeepAspiRequest(EventHandle event) {
    AspiRequest& kept = aspiRequests_[aspiRequestInUse_];
    kept.kept = true;
    kept.keptEvent = event;
    for (int i = 0; i < AspiRequestCount; ++i) {
        if (aspiRequests_[i].kept) continue;
        aspiRequestInUse_ = i;
        RequestRecord = &aspiRequests_[i].record;
        return true;
    }
    return false;  // RequestRecord stays on the kept one, which is never sent again
}

// Only once the layer is gone: until then it may still write a kept request and signal
// its event.
void TAtapi::ReleaseAspiRequests() {
    if (aspiRequests_ == nullptr) return;
    for (int i = 0; i < AspiRequestCount; ++i)
        if (aspiRequests_[i].kept && aspiRequests_[i].keptEvent != nullptr)
            platform_.CloseEvent(aspiRequests_[i].keptEvent);
    delete[] aspiRequests_;
    aspiRequests_ = nullptr;
    RequestRecord = nullptr;
}

}  // namespace huzo
