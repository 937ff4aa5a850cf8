// A simulated ASPI for Win32 layer over simulated drives: the two entry points
// GetASPI32SupportInfo and SendASPI32Command, with get-device-type, execute-command and
// abort requests. Portable (no system headers), so the same code can be built into a
// WNASPI32.DLL.
#pragma once

#include "drive/transport_layouts.h"
#include "sim/simulated_drive.h"

#include <cstdint>
#include <vector>

namespace huzo::sim {

constexpr std::uint8_t SS_ABORTED = 0x02;
constexpr std::uint8_t SS_INVALID_HA = 0x81;
constexpr std::uint8_t SS_NO_DEVICE = 0x82;
constexpr std::uint8_t SS_INVALID_SRB = 0xE0;
constexpr std::uint8_t SS_NO_ADAPTERS = 0xE8;

class SimAspiLayer {
public:
    // Signals an execute request's completion event (SRB_PostProc).
    using SignalFn = void (*)(void* context, void* event);
    // Immediate: a request is finished before SendASPI32Command returns. Deferred:
    // SendASPI32Command leaves SRB_Status 0 (pending) and the request runs at the next
    // CompletePending (the simulated platform calls it when the caller waits).
    // SignalLater: SendASPI32Command runs the request (its data and SRB_Status written) but
    // answers SS_PENDING, and the event is set only at the next CompletePending or the next
    // execute request, as by a layer whose own thread finishes a request in the moment
    // between SendASPI32Command's return and the caller's look at the record.
    enum class Completion { Immediate, Deferred, SignalLater };

    SimAspiLayer() = default;
    SimAspiLayer(const SimAspiLayer&) = delete;
    SimAspiLayer& operator=(const SimAspiLayer&) = delete;

    void SetSignal(SignalFn signal, void* context);
    void SetCompletion(Completion completion) { completion_ = completion; }

    // Devices. A drive is a CD-ROM device (type 5) at the given address; other devices
    // answer only get-device-type, with their own type. Returns the drive's index.
    int AddDrive(SimulatedDrive& drive, std::uint8_t adapter, std::uint8_t target,
                 std::uint8_t lun);
    void SetDriveAddress(int index, std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);
    // A drive that has left the bus: no device answers at its address (SS_NO_DEVICE) until
    // it is present again.
    void SetDrivePresent(int index, bool present);
    // An address on the same adapter where no device was ever entered (target 0-7, lun 0),
    // for a drive that comes back under another address; false when there is none.
    bool FreeAddress(std::uint8_t adapter, std::uint8_t& target) const;
    void AddDevice(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                   std::uint8_t deviceType);
    // Host adapters reported by GetASPI32SupportInfo; -1 (the default) means one more than
    // the highest adapter in use, at least 1.
    void SetAdapterCount(int count) { adapterCount_ = count; }
    int AdapterCount() const;

    // The two entry points.
    std::uint32_t GetSupportInfo() const;  // SS_COMP << 8 | adapter count
    std::uint32_t SendCommand(void* srb);

    // A layer that does not hand an aborted request back: after the abort it stays pending
    // (and may still be finished later, see FinishHungRequest).
    void SetAbortLeavesPending(bool leaves) { abortLeavesPending_ = leaves; }
    // Finishes the request that hung, late: status SS_COMP, target status 0 and the given
    // sense key in its sense area; its event is not signalled. False when none hung.
    bool FinishHungRequest(std::uint8_t senseKey);
    // A layer that finishes an abandoned request late: after its abort the request stays
    // pending, and when the next execute request arrives the layer first finishes it, as
    // a driver whose command came back at last would: its whole buffer written
    // (LateCompletionByte), status SS_COMP, and its event signalled.
    void SetLateCompletion(bool late) { lateCompletion_ = late; }
    static constexpr std::uint8_t LateCompletionByte = 0xA5;
    int LateCompletions() const { return lateCompletions_; }
    // A deferred request's event is set as the request is taken, before it has run: as
    // when the event's handle was an earlier request's, closed before its layer set it.
    // The request's own signal still follows when it runs.
    void SetStraySignal(bool stray) { straySignal_ = stray; }
    // Whether the layer has yet to set this event for a request it has finished
    // (SignalLater).
    bool OwesSignal(const void* event) const;
    // Get-device-type requests for this address are never answered (status stays 0).
    void SetDeviceTypeNeverAnswers(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);

    // Runs a deferred request, or sets the event a SignalLater request still waits for;
    // true when there was one.
    bool CompletePending();
    bool HasPending() const { return pending_ != nullptr; }
    // The deferred request (an execute request record), null when none.
    const void* PendingRequest() const { return pending_; }

    // What happened.
    int AbortCount() const { return aborts_; }
    void* LastAborted() const { return lastAborted_; }
    int ExecuteCount() const { return executes_; }
    int DeviceTypeCount() const { return deviceTypeQueries_; }
    int SignalCount() const { return signals_; }

    // The layer the plain entry points below talk to; one at a time per process.
    static SimAspiLayer* Current();
    static void SetCurrent(SimAspiLayer* layer);

private:
    struct Device {
        std::uint8_t adapter, target, lun, type;
        SimulatedDrive* drive;
        bool present = true;
    };
    const Device* Find(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const;
    void Execute(void* srb, SimulatedDrive& drive, bool signal = true);

    std::vector<Device> devices_;
    std::vector<int> driveSlots_;  // drive index -> position in devices_
    int adapterCount_ = -1;
    Completion completion_ = Completion::Immediate;
    SignalFn signal_ = nullptr;
    void* signalContext_ = nullptr;
    void* pending_ = nullptr;       // deferred execute request
    SimulatedDrive* pendingDrive_ = nullptr;
    void* hung_ = nullptr;          // execute request that will never finish
    SrbExecScsiCmd* owedSignal_ = nullptr;  // finished, its event not yet set (SignalLater)
    bool straySignal_ = false;
    bool abortLeavesPending_ = false;
    bool lateCompletion_ = false;
    int lateCompletions_ = 0;
    void FinishHungRequestLate();
    void SignalCompletion(SrbExecScsiCmd& request);
    struct Address {
        std::uint8_t adapter, target, lun;
    };
    std::vector<Address> silentAddresses_;
    void* lastAborted_ = nullptr;
    int aborts_ = 0;
    int executes_ = 0;
    int deviceTypeQueries_ = 0;
    int signals_ = 0;
};

// The entry points in their exported shape (SendAspi32CommandFn, GetAspi32SupportInfoFn),
// routed to SimAspiLayer::Current(). With no current layer the support information says
// SS_NO_ADAPTERS and every request is refused with SS_NO_ADAPTERS.
std::uint32_t SimGetASPI32SupportInfo();
std::uint32_t SimSendASPI32Command(void* srb);

}  // namespace huzo::sim
