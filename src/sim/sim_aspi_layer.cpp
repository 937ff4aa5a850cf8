// The simulated ASPI layer: requests in the published SRB layouts, answered by the
// simulated drives at their addresses.
#include "sim/sim_aspi_layer.h"

#include "drive/transport_layouts.h"

#include <algorithm>
#include <cstring>

namespace huzo::sim {

namespace {

// The layer that both exported entry points route to. It is shared by the whole process;
// SetCurrent replaces it, so the last layer set receives every request.
SimAspiLayer* currentLayer = nullptr;

// SRB_Flags carries the transfer direction in bits 3 and 4. Execute below treats both bits set as
// no transfer.
constexpr std::uint8_t FlagsDirectionMask = 0x18;

}  // namespace

SimAspiLayer* SimAspiLayer::Current() { return currentLayer; }
void SimAspiLayer::SetCurrent(SimAspiLayer* layer) { currentLayer = layer; }

std::uint32_t SimGetASPI32SupportInfo() {
    // With no layer, the status SS_NO_ADAPTERS sits in bits 8-15 and the adapter count in the low
    // byte is 0, giving 0xE800.
    if (currentLayer == nullptr) return static_cast<std::uint32_t>(SS_NO_ADAPTERS) << 8;
    return currentLayer->GetSupportInfo();
}

std::uint32_t SimSendASPI32Command(void* srb) {
    if (currentLayer == nullptr) {
        // Byte 1 is the status in every request layout this layer handles, so the refusal can be
        // written without knowing which request it is.
        if (srb != nullptr) static_cast<std::uint8_t*>(srb)[1] = SS_NO_ADAPTERS;
        return SS_NO_ADAPTERS;
    }
    return currentLayer->SendCommand(srb);
}

void SimAspiLayer::SetSignal(SignalFn signal, void* context) {
    signal_ = signal;
    signalContext_ = context;
}

int SimAspiLayer::AddDrive(SimulatedDrive& drive, std::uint8_t adapter, std::uint8_t target,
                           std::uint8_t lun) {
    // Any entry added through AddDrive gets the CD-ROM type, whatever the drive is.
    devices_.push_back(Device{adapter, target, lun, DTYPE_CDROM, &drive});
    // driveSlots_ keeps a drive's index apart from its position in devices_. For example, after
    // AddDevice and then AddDrive, the drive sits at position 1 but is drive 0, and later
    // AddDevice calls do not shift it.
    driveSlots_.push_back(static_cast<int>(devices_.size()) - 1);
    return static_cast<int>(driveSlots_.size()) - 1;
}

void SimAspiLayer::SetDriveAddress(int index, std::uint8_t adapter, std::uint8_t target,
                                   std::uint8_t lun) {
    // An index that no AddDrive returned is ignored.
    if (index < 0 || index >= static_cast<int>(driveSlots_.size())) return;
    Device& device = devices_[static_cast<std::size_t>(driveSlots_[static_cast<std::size_t>(index)])];
    device.adapter = adapter;
    device.target = target;
    device.lun = lun;
}

void SimAspiLayer::SetDrivePresent(int index, bool present) {
    if (index < 0 || index >= static_cast<int>(driveSlots_.size())) return;
    devices_[static_cast<std::size_t>(driveSlots_[static_cast<std::size_t>(index)])].present = present;
}

bool SimAspiLayer::FreeAddress(std::uint8_t adapter, std::uint8_t& target) const {
    // Targets are tried in order and the lowest one is given whose lun 0 is held by no entry,
    // present or not, so an address left by a departed drive stays taken. For example, entries at
    // targets 0 and 2 give target 1.
    for (std::uint8_t t = 0; t < 8; ++t) {
        bool used = false;
        for (const Device& device : devices_)
            used = used || (device.adapter == adapter && device.target == t && device.lun == 0);
        if (!used) {
            target = t;
            return true;
        }
    }
    return false;
}

void SimAspiLayer::AddDevice(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                             std::uint8_t deviceType) {
    devices_.push_back(Device{adapter, target, lun, deviceType, nullptr});
}

int SimAspiLayer::AdapterCount() const {
    if (adapterCount_ >= 0) return adapterCount_;
    // For example, devices on adapters 0 and 2 give 3, and an empty list gives 1. A count set
    // through SetAdapterCount wins, even one lower than an adapter in use.
    int count = 1;
    for (const Device& device : devices_) count = std::max(count, device.adapter + 1);
    return count;
}

std::uint32_t SimAspiLayer::GetSupportInfo() const {
    // The status goes in bits 8-15 and the count is cut to the low byte.
    return (static_cast<std::uint32_t>(SS_COMP) << 8) |
           static_cast<std::uint32_t>(AdapterCount() & 0xFF);
}

// The first device entered at an address answers for it.
const SimAspiLayer::Device* SimAspiLayer::Find(std::uint8_t adapter, std::uint8_t target,
                                               std::uint8_t lun) const {
    // Entries marked not present are skipped, so a departed drive's address answers as if no
    // device were there.
    for (const Device& device : devices_)
        if (device.present && device.adapter == adapter && device.target == target && device.lun == lun)
            return &device;
    return nullptr;
}

std::uint32_t SimAspiLayer::SendCommand(void* srb) {
    // A null request gets SS_INVALID_SRB and nothing is written.
    if (srb == nullptr) return SS_INVALID_SRB;
    // Byte 0 is the command code, and it chooses which request layout the record is read as.
    const std::uint8_t command = static_cast<std::uint8_t*>(srb)[0];
    switch (command) {
    case SC_GET_DEV_TYPE: {
        auto& request = *static_cast<SrbGetDevType*>(srb);
        ++deviceTypeQueries_;
        // Silenced addresses are checked before the adapter range, so they stay pending even on an
        // adapter beyond the count. The query is counted either way.
        for (const Address& silent : silentAddresses_) {
            if (silent.adapter == request.SRB_HaId && silent.target == request.SRB_Target &&
                silent.lun == request.SRB_Lun) {
                request.SRB_Status = SS_PENDING;
                return SS_PENDING;
            }
        }
        const Device* device = Find(request.SRB_HaId, request.SRB_Target, request.SRB_Lun);
        // The adapter is checked before the device, so an out-of-range adapter reports
        // SS_INVALID_HA even when an entry exists there. Entries from AddDevice, which have no
        // drive, answer here with their own type.
        if (request.SRB_HaId >= AdapterCount()) {
            request.SRB_Status = SS_INVALID_HA;
        } else if (device == nullptr) {
            request.SRB_Status = SS_NO_DEVICE;
        } else {
            request.SRB_DeviceType = device->type;
            request.SRB_Status = SS_COMP;
        }
        return request.SRB_Status;
    }
    case SC_EXEC_SCSI_CMD: {
        auto& request = *static_cast<SrbExecScsiCmd*>(srb);
        // Earlier deferred work is finished before new work is taken.
        CompletePending();
        // With late completion on, a request left hung after its abort is filled and signalled
        // here, before the new request is counted or run.
        if (lateCompletion_) FinishHungRequestLate();
        ++executes_;
        const Device* device = request.SRB_HaId < AdapterCount()
                                   ? Find(request.SRB_HaId, request.SRB_Target, request.SRB_Lun)
                                   : nullptr;
        // Find ran only for an adapter in range, so this test repeats the choice to give the
        // adapter error precedence.
        if (request.SRB_HaId >= AdapterCount()) {
            request.SRB_Status = SS_INVALID_HA;
            return request.SRB_Status;
        }
        // Entries without a drive answer get-device-type but cannot run commands.
        if (device == nullptr || device->drive == nullptr) {
            request.SRB_Status = SS_NO_DEVICE;
            return request.SRB_Status;
        }
        // The status is set to pending before any completion mode, so a caller polling the record
        // sees pending until the drive's answer is written.
        request.SRB_Status = SS_PENDING;
        if (completion_ == Completion::Deferred) {
            // The request does not run yet. CompletePending runs it later, at the next execute
            // request or when the platform waits on its event.
            pending_ = srb;
            pendingDrive_ = device->drive;
            // The early signal comes before the request has run; Execute signals again when
            // CompletePending runs it.
            if (straySignal_) SignalCompletion(request);
            return SS_PENDING;
        }
        if (completion_ == Completion::SignalLater) {
            Execute(srb, *device->drive, false);
            // A request that hung is in hung_, so no signal is owed for it. Any other request's
            // event is set by the next CompletePending, which the next execute request also
            // triggers.
            if (hung_ != srb) owedSignal_ = &request;
            return SS_PENDING;
        }
        // In immediate mode the request runs and is signalled before the call returns, so the
        // returned status is final.
        Execute(srb, *device->drive);
        return request.SRB_Status;
    }
    case SC_ABORT_SRB: {
        auto& request = *static_cast<SrbAbort*>(srb);
        ++aborts_;
        // The target is recorded even when it is null or matches nothing.
        lastAborted_ = request.SRB_ToAbort;
        // The aborted request ends as aborted; its event is not signalled, as the caller
        // that aborts has stopped waiting for it.
        if (request.SRB_ToAbort != nullptr && !abortLeavesPending_ && !lateCompletion_ &&
            (request.SRB_ToAbort == hung_ || request.SRB_ToAbort == pending_)) {
            static_cast<SrbExecScsiCmd*>(request.SRB_ToAbort)->SRB_Status = SS_ABORTED;
            if (request.SRB_ToAbort == hung_) hung_ = nullptr;
            if (request.SRB_ToAbort == pending_) pending_ = nullptr, pendingDrive_ = nullptr;
        }
        // The abort request itself always completes, even when nothing matched.
        request.SRB_Status = SS_COMP;
        return SS_COMP;
    }
    default:
        // Any other command code is refused, with the status written at byte 1.
        static_cast<std::uint8_t*>(srb)[1] = SS_INVALID_SRB;
        return SS_INVALID_SRB;
    }
}

bool SimAspiLayer::FinishHungRequest(std::uint8_t senseKey) {
    if (hung_ == nullptr) return false;
    auto& request = *static_cast<SrbExecScsiCmd*>(hung_);
    hung_ = nullptr;
    // Byte 0 of the sense area gets the fixed-format current-error response code 0x70 and byte 2
    // gets the sense key. Other sense bytes and SRB_HaStat keep whatever they held.
    request.SRB_TargStat = 0;
    request.SenseArea[0] = 0x70;
    request.SenseArea[2] = senseKey;
    request.SRB_Status = SS_COMP;
    return true;
}

void SimAspiLayer::SignalCompletion(SrbExecScsiCmd& request) {
    // No signal without the event-notify flag, a non-null SRB_PostProc and a SignalFn from
    // SetSignal. The count rises only when a signal is actually sent.
    if ((request.SRB_Flags & SRB_EVENT_NOTIFY) && request.SRB_PostProc != nullptr && signal_ != nullptr) {
        ++signals_;
        signal_(signalContext_, request.SRB_PostProc);
    }
}

void SimAspiLayer::FinishHungRequestLate() {
    // This is reached only from an execute request with late completion on.
    if (hung_ == nullptr) return;
    auto& request = *static_cast<SrbExecScsiCmd*>(hung_);
    hung_ = nullptr;
    ++lateCompletions_;
    if (request.SRB_BufPointer != nullptr && request.SRB_BufLen != 0)
        std::memset(request.SRB_BufPointer, LateCompletionByte, request.SRB_BufLen);
    request.SRB_HaStat = 0;
    request.SRB_TargStat = 0;
    request.SRB_Status = SS_COMP;
    // Unlike FinishHungRequest, this ends by setting the request's event.
    SignalCompletion(request);
}

void SimAspiLayer::SetDeviceTypeNeverAnswers(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
    silentAddresses_.push_back(Address{adapter, target, lun});
}

bool SimAspiLayer::OwesSignal(const void* event) const {
    // The match is by event handle, so CloseEvent can tell that a handle is being closed while its
    // request still waits for its signal.
    return owedSignal_ != nullptr && owedSignal_->SRB_PostProc == event;
}

bool SimAspiLayer::CompletePending() {
    // An owed signal comes first. When there is one, a deferred request is not run in the same
    // call and waits for the next one.
    if (owedSignal_ != nullptr) {
        SrbExecScsiCmd& request = *owedSignal_;
        owedSignal_ = nullptr;
        SignalCompletion(request);
        return true;
    }
    if (pending_ == nullptr) return false;
    void* srb = pending_;
    SimulatedDrive* drive = pendingDrive_;
    // The deferred slot is cleared before running, so a request that hangs moves to hung_ and is
    // never held in both.
    pending_ = nullptr;
    pendingDrive_ = nullptr;
    Execute(srb, *drive);
    return true;
}

// Runs one execute request on its drive and fills in the request as an ASPI layer does:
// GOOD gives SS_COMP with target status 0; CHECK CONDITION gives SS_ERR, target status 2
// and up to SRB_SenseLen (at most 16) bytes of sense in SenseArea. SenseArea is written
// only when the drive returned sense, never cleared. A forced status goes to SRB_Status
// as it is, with target status 2 unless it is SS_COMP. A command that would complete
// (SS_COMP) but moved fewer data bytes than SRB_BufLen offers is a data underrun: SS_ERR
// with host adapter status HASTAT_DO_DU and target status 0. A hung command keeps
// SRB_Status 0 and is never signalled.
void SimAspiLayer::Execute(void* srb, SimulatedDrive& drive, bool signal) {
    auto& request = *static_cast<SrbExecScsiCmd*>(srb);
    // The CDB is copied into 12 zeroed bytes. For example, an SRB_CDBLen of 6 leaves bytes 6-11 at
    // 0, and a length above 12 is cut to 12.
    std::uint8_t cdb[12] = {};
    std::memcpy(cdb, request.CDBByte, std::min<std::size_t>(request.SRB_CDBLen, sizeof cdb));
    std::uint8_t direction = request.SRB_Flags & FlagsDirectionMask;
    // The drive therefore sees 0x08, 0x10 or 0 as the direction.
    if (direction == FlagsDirectionMask) direction = 0;  // "no transfer"

    const Reply reply = drive.Execute(cdb, request.SRB_BufPointer, request.SRB_BufLen, direction);
    if (reply.kind == Reply::Kind::Hang) {
        // The function returns before any status, sense or signal is written. The request stays in
        // hung_ until an abort or a Finish call ends it.
        hung_ = srb;
        return;
    }
    if (reply.hasSense) {
        // The copy is bounded by both the caller's SRB_SenseLen and the SenseArea size.
        const std::size_t count = std::min<std::size_t>(request.SRB_SenseLen, sizeof request.SenseArea);
        std::memcpy(request.SenseArea, reply.sense, count);
    }
    request.SRB_HaStat = 0;
    if (reply.kind == Reply::Kind::Forced) {
        request.SRB_TargStat = reply.forcedStatus == SS_COMP ? 0 : 2;
        request.SRB_Status = reply.forcedStatus;
    } else if (reply.scsiStatus == 0) {
        request.SRB_TargStat = 0;
        request.SRB_Status = SS_COMP;
    } else {
        request.SRB_TargStat = reply.scsiStatus;
        request.SRB_Status = SS_ERR;
    }
    // Only a completed request with a data direction is checked, forced SS_COMP included. For
    // example, SRB_BufLen 2048 with 512 bytes moved gives SS_ERR with HASTAT_DO_DU, and the target
    // status stays 0.
    if (request.SRB_Status == SS_COMP && direction != 0 && reply.transferred < request.SRB_BufLen) {
        request.SRB_Status = SS_ERR;
        request.SRB_HaStat = HASTAT_DO_DU;
    }
    // The SignalLater path passes false, and its signal is owed instead.
    if (signal) SignalCompletion(request);
}

}  // namespace huzo::sim
