// Platform services over simulated drives, for tests and the headless runner: a virtual
// (or real) clock, device nodes and an ASPI layer backed by SimulatedDrive objects, events,
// an in-memory registry, and recorders for everything the program asks of the system.
// Nothing here reaches a real device, the real registry or a real restart.
#pragma once

#include "drive/device_call.h"
#include "platform/platform_services.h"
#include "sim/counting_pump.h"
#include "sim/memory_registry.h"
#include "sim/sim_aspi_layer.h"
#include "sim/simulated_drive.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace huzo::sim {

struct SimPlatformOptions {
    bool ntFamily = true;                     // false: the older family (ASPI back end)
    bool realTime = false;                    // true: real sleeps and real clocks
    std::uint32_t startEpochSeconds = 1000000;  // virtual wall clock at start
    bool windowsDeviceNames = false;          // "\\.\D:", "\\.\E:" ... instead of "/dev/sr0" ...
};

// One SimPlatform is active at a time: constructing one makes its ASPI layer the one the
// plain entry points (SimSendASPI32Command, SimGetASPI32SupportInfo) talk to, and
// destroying it clears that again.
class SimPlatform : public PlatformServices {
public:
    explicit SimPlatform(const SimPlatformOptions& options = SimPlatformOptions());
    ~SimPlatform() override;
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    // PlatformServices.
    void SleepMs(std::uint32_t ms) override;
    // Noted as one wait of ms in Sleeps() (and in AliveWaits()); the slices it sleeps in
    // move the clock without being noted as sleeps.
    void WaitKeepingWindowAlive(std::uint32_t ms) override;
    std::uint32_t WallClockSeconds() override;
    // The data folder set with SetDataFolder, sub and a separator after it (nothing is made).
    bool UserDataFolder(const char* sub, std::string& folder, std::string& why) override;
    // The user's data folder (ending with the separator), its levels already made; empty
    // (the default): the system has none.
    void SetDataFolder(const std::string& folder) { dataFolder_ = folder; }
    std::uint64_t ElapsedMs() override;
    // Runs the call here (the virtual clock has no command thread) and counts it; the
    // time the drive takes is its own.
    void RunKeepingWindowAlive(BlockingCall call, void* context) override;
    int KeptAliveCalls() const { return keptAliveCalls_; }
    bool IsNtFamily() override { return options_.ntFamily; }
    bool NextOpticalDevice(int& cursor, char* name, std::size_t size) override;
    DeviceHandle OpenDevice(const char* name) override;
    void CloseDevice(DeviceHandle handle) override;
    std::size_t SystemDirectory(char* buffer, std::size_t size) override;
    LibraryHandle LoadLibrary(const char* path) override;
    void* GetProcAddress(LibraryHandle library, const char* name) override;
    void FreeLibrary(LibraryHandle library) override;
    EventHandle CreateEvent() override;
    void SetEvent(EventHandle event) override;
    void ResetEvent(EventHandle event) override;
    WaitResult WaitForEvent(EventHandle event, std::uint32_t ms) override;
    void CloseEvent(EventHandle event) override;
    bool SystemErrorText(std::uint32_t code, char* text, std::size_t size,
                         std::uint32_t& formatError) override;
    bool AcquireSingleInstance(const char* name) override;
    RegistryAccess* Registry() override;
    void RequestRestart() override { ++restarts_; }
    bool BlockShutdown(const char* reason) override;
    void ReleaseShutdownBlock() override;
    BatteryStatus Battery() override { return powerFrom_ ? powerFrom_->Battery() : battery_; }

    const SimPlatformOptions& Options() const { return options_; }

    // Clock. Every SleepMs value in call order; AdvanceClock moves the clock as a system
    // wait would (virtual: at once; real time: really waits) without counting as a sleep.
    const std::vector<std::uint32_t>& Sleeps() const { return sleeps_; }
    // The waits that kept the window alive, in call order.
    const std::vector<std::uint32_t>& AliveWaits() const { return aliveWaits_; }
    std::uint64_t SleptMs() const;
    void AdvanceClock(std::uint64_t ms);

    // The pump installed at construction (a toolkit may install its own instead).
    CountingPump& Pump() { return pump_; }
    int ProcessMessagesPasses() const { return pump_.ProcessPasses(); }

    // Drives, in device-scan order. Drive k is "/dev/srk" (or "\\.\D:" + k) and ASPI
    // adapter k / 8, target k % 8, lun 0 (adapter 0, target k for the first eight) unless
    // moved. The drive must outlive the platform.
    int AddDrive(SimulatedDrive& drive);
    int DriveCount() const { return static_cast<int>(drives_.size()); }
    SimulatedDrive* Drive(int index);
    // The drive behind an open device handle; null for an unknown or closed handle.
    SimulatedDrive* DriveForHandle(DeviceHandle handle);
    void SetOpenFails(int index, bool fails = true);
    // The drive's node refuses the user (its opens fail) for the cause given; once an open
    // has been refused, DeniedDevices reports it.
    void DenyOpen(int index, DeniedCause cause, const std::string& group = "cdrom",
                  const std::string& user = "alice");
    int DeniedDevices(DeniedDevice* devices, int capacity) override;
    // Drives that leave the bus and come back (DriveConfig::leavesAfterCommit): a drive that
    // has left has no node (scans and opens pass it by), its open handles answer every
    // SG_IO with ENODEV, and its ASPI address no device; when it comes back it has a new
    // node (the next number after the highest in use, or the next letter) and, on the ASPI
    // layer, a new target on its adapter. Checked whenever the clock moves and at every
    // device call.
    void UpdatePresence();
    bool DrivePresent(int index) const;
    // The node drive index has now ("/dev/srN", "\\.\X:").
    std::string DevicePathOf(int index) const;
    // A handle whose drive has left the bus.
    bool HandleGone(DeviceHandle handle) const;
    // Drive index is not there at first: it arrives delayMs after drive afterLeaveOf has
    // left the bus (as another drive, or the same model at another place, would).
    void SetArrival(int index, int afterLeaveOf, std::uint64_t delayMs);
    // Where drive index is attached, as DriveAttachment tells it; empty (the default): the
    // system cannot tell.
    void SetDriveAttachment(int index, const std::string& place);
    bool DriveAttachment(const char* devicePath, char* place, std::size_t size) override;
    int OpenHandles() const;                 // handles open now
    int OpenCalls() const { return openCalls_; }
    int BadCloses() const { return badCloses_; }   // CloseDevice of an unknown or closed handle
    // ASPI side.
    SimAspiLayer& Aspi() { return aspi_; }
    void SetAspiAddress(int index, std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);
    void AddAspiDevice(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                       std::uint8_t deviceType);
    void SetAdapterCount(int count) { aspi_.SetAdapterCount(count); }
    void SetAspiCompletion(SimAspiLayer::Completion completion) { aspi_.SetCompletion(completion); }
#if !defined(_WIN32)
    // A DeviceCall whose SG_IO goes to the drive behind the file descriptor
    // (sg_io_adapter.cpp).
    DeviceCall DeviceCallHook();
#endif

    // Library loading: "<system directory>\WNASPI32.DLL" loads (unless missing) and gives
    // the two ASPI entry points.
    void SetSystemDirectoryPath(const std::string& path) { systemDirectory_ = path; }
    void SetAspiMissing(bool missing) { aspiMissing_ = missing; }
    void SetMissingEntryPoint(const std::string& name) { missingEntryPoint_ = name; }
    const std::vector<std::string>& LibraryRequests() const { return libraryRequests_; }
    int LoadedLibraries() const { return loadedLibraries_; }  // loaded and not yet freed

    // Events: a fixed pool; a handle that is not open is refused and counted.
    int EventsCreated() const { return eventsCreated_; }
    int EventsClosed() const { return eventsClosed_; }
    int EventsOpen() const { return eventsCreated_ - eventsClosed_; }
    int BadEventUses() const { return badEventUses_; }
    // Events closed while the ASPI layer had yet to set them for a request it finished.
    int EventsClosedBeforeSignal() const { return eventsClosedBeforeSignal_; }
    const std::vector<std::uint32_t>& Waits() const { return waits_; }  // WaitForEvent ms
    void SetCreateEventFails(bool fails) { createEventFails_ = fails; }
    void SetWaitFails(bool fails) { waitFails_ = fails; }

    // Error texts: Windows' texts for a few codes, a generic text for others, or the text
    // set here; or failure with formatError.
    void SetErrorText(std::uint32_t code, const std::string& text);
    void SetErrorTextFails(bool fails, std::uint32_t formatError = 317);
    const std::vector<std::uint32_t>& ErrorTextRequests() const { return errorTextRequests_; }

    // Single-instance names held in this process.
    bool HoldsInstance(const std::string& name) const { return instances_.count(name) != 0; }

    // The registry behind Registry(); SetRegistryAvailable(false) makes Registry() null.
    MemoryRegistry& RegistryStore() { return registry_; }
    void SetRegistryAvailable(bool available) { registryAvailable_ = available; }

    int RestartRequests() const { return restarts_; }

    // Around an update: what the update asked of the system, in order, each with the
    // number of commands the drives had received by then (so a test can tell whether a
    // protection was in place before the first command that writes, and given back after
    // the last command). Kinds: "block shutdown", "release shutdown block".
    struct ProtectionEvent {
        std::string kind;
        std::string text;          // the reason given, where there is one
        std::size_t commands;      // commands received by all drives so far
        int restartsBefore;        // restart requests made before it
    };
    const std::vector<ProtectionEvent>& ProtectionEvents() const { return protectionEvents_; }
    // The drive kept from other programs: what HoldDrive answers for drive index (Held
    // unless set here, with holder as the mount point), whether media polling can be
    // paused; the requests in order ("hold drive", "release drive", "pause polling",
    // "resume polling", with the device path as text), and what is held now.
    void SetDriveHold(int index, DriveHoldResult result, const std::string& holder = "");
    void SetPollingPausable(bool pausable) { pollingPausable_ = pausable; }
    const std::vector<ProtectionEvent>& DriveEvents() const { return driveEvents_; }
    bool DriveHeld() const { return !heldDrive_.empty(); }
    bool PollingPaused() const { return !pausedDrive_.empty(); }
    DriveHoldResult HoldDrive(const char* devicePath, char* holder, std::size_t size) override;
    void ReleaseDrive() override;
    bool PauseMediaPolling(const char* devicePath) override;
    void ResumeMediaPolling() override;
    void ClearProtectionEvents() { protectionEvents_.clear(); }
    bool ShutdownBlocked() const { return shutdownBlocked_; }
    // false: BlockShutdown fails, as on a system without a session manager.
    void SetShutdownBlockAvailable(bool available) { shutdownBlockAvailable_ = available; }
    void SetBattery(const BatteryStatus& battery) { battery_ = battery; }
    // Takes the shutdown block and the battery from another platform (a real one, talking
    // to doubles of the system's services), still noting each event here; null: the
    // simulated ones above.
    void SetPowerFrom(PlatformServices* other) { powerFrom_ = other; }
    // Commands received by all drives so far.
    std::size_t DriveCommands() const;
    // Requests to end the program held back: nothing comes from outside here, so only
    // whether they are held now and how often the hold was taken are kept.
    void HoldProcessEnd() override {
        processEndHeld_ = true;
        ++processEndHolds_;
    }
    void ReleaseProcessEnd() override { processEndHeld_ = false; }
    bool ProcessEndHeld() const { return processEndHeld_; }
    int ProcessEndHolds() const { return processEndHolds_; }

private:
    struct DriveSlot {
        SimulatedDrive* drive = nullptr;
        bool openFails = false;
        bool denied = false;
        bool deniedSeen = false;  // an open was refused for rights
        DeniedDevice denial{};
        int node = 0;             // the number (or letter offset) in its node's name
        bool absent = false;      // off the bus
        int arrivalAfter = -1;    // arrives once this drive has left the bus
        std::uint64_t arrivalDelayMs = 0;
        bool arriving = false;    // arrives at arriveAtMs
        std::uint64_t arriveAtMs = 0;
        std::string place;
    };
    struct OpenDeviceRecord {
        DeviceHandle handle;
        int index;
        bool open;
        bool gone = false;  // its drive left the bus
    };
    void Arrive(int index);
    int SlotOfName(const char* name) const;  // the present drive with that node, or -1
    struct EventSlot {
        bool open = false;
        bool signalled = false;
    };
    static constexpr int EventPoolSize = 32;
    static constexpr DeviceHandle FirstDeviceHandle = 1000;

    void DeviceName(int index, char* name, std::size_t size) const;
    EventSlot* Slot(EventHandle event);
    static void SignalFromAspi(void* context, void* event);

    SimPlatformOptions options_;
    std::string dataFolder_;
    std::chrono::steady_clock::time_point realStart_;
    std::uint64_t virtualMs_ = 0;
    std::vector<std::uint32_t> sleeps_;
    std::vector<std::uint32_t> aliveWaits_;
    bool inAliveWait_ = false;
    int keptAliveCalls_ = 0;
    CountingPump pump_;

    std::vector<DriveSlot> drives_;
    std::vector<OpenDeviceRecord> handles_;
    DeviceHandle nextHandle_ = FirstDeviceHandle;
    int openCalls_ = 0;
    int badCloses_ = 0;
    SimAspiLayer aspi_;

    std::string systemDirectory_ = "C:\\WINDOWS\\SYSTEM";
    bool aspiMissing_ = false;
    std::string missingEntryPoint_;
    std::vector<std::string> libraryRequests_;
    int loadedLibraries_ = 0;
    int libraryToken_ = 0;  // its address is the library handle

    std::array<EventSlot, EventPoolSize> events_{};
    int eventsCreated_ = 0;
    int eventsClosed_ = 0;
    int badEventUses_ = 0;
    int eventsClosedBeforeSignal_ = 0;
    std::vector<std::uint32_t> waits_;
    bool createEventFails_ = false;
    bool waitFails_ = false;

    std::vector<std::pair<std::uint32_t, std::string>> errorTexts_;
    bool errorTextFails_ = false;
    std::uint32_t formatError_ = 317;
    std::vector<std::uint32_t> errorTextRequests_;

    std::set<std::string> instances_;
    MemoryRegistry registry_;
    bool registryAvailable_ = true;
    int restarts_ = 0;

    void NoteProtection(const char* kind, const char* text);
    std::vector<ProtectionEvent> protectionEvents_;
    std::vector<ProtectionEvent> driveEvents_;
    std::vector<std::pair<DriveHoldResult, std::string>> driveHolds_;  // per drive index
    std::string heldDrive_;
    std::string pausedDrive_;
    bool pollingPausable_ = true;
    bool shutdownBlocked_ = false;
    bool shutdownBlockAvailable_ = true;
    bool processEndHeld_ = false;
    int processEndHolds_ = 0;
    BatteryStatus battery_{};
    PlatformServices* powerFrom_ = nullptr;
};

}  // namespace huzo::sim
