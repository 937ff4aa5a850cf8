// Platform services on Linux: real clock and sleeps, /dev/srN device nodes, an abstract
// socket as the machine-wide single-instance lock. There is no ASPI layer and no registry.
#pragma once

#include "platform/platform_services.h"
#include "platform/posix/command_thread.h"
#include "platform/posix/drive_hold.h"
#include "platform/posix/posix_roots.h"
#include "platform/posix/signal_hold.h"

#include <functional>

namespace huzo {

// The system-bus side of the power services (logind's inhibitor lock, UPower's battery),
// installed by the program: the platform itself talks to no bus.
class SystemBusPower {
public:
    virtual ~SystemBusPower() = default;
    // The file descriptor of an inhibitor lock that blocks shutdown, sleep and idle for
    // reason (close-on-exec; the lock lasts until it is closed or the process ends), or
    // -1 with what went wrong in error.
    virtual int TakeInhibitor(const char* reason, char* error, std::size_t size) = 0;
    virtual BatteryStatus Battery() = 0;
};

class PosixPlatform : public PlatformServices {
public:
    // roots: where /dev, /sys, /proc and /run are (tests give temporary trees); they must
    // outlive the platform.
    explicit PosixPlatform(const PosixRoots& roots = PosixRoots());
    ~PosixPlatform() override;

    void SleepMs(std::uint32_t ms) override;
    std::uint32_t WallClockSeconds() override;
    std::uint64_t ElapsedMs() override;
    bool IsNtFamily() override { return true; }
    bool NextOpticalDevice(int& cursor, char* name, std::size_t size) override;
    DeviceHandle OpenDevice(const char* name) override;
    void CloseDevice(DeviceHandle handle) override;
    int DeniedDevices(DeniedDevice* devices, int capacity) override;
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

    // Drive commands on a thread of their own while the window's thread keeps passing
    // messages (command_thread.h): started by the program where there is a window, ended
    // by StopCommandThread or at the latest by the destructor. Without it (no window, the
    // unattended modes) every command runs on the calling thread.
    bool StartCommandThread() { return commandThread_.Start(); }
    void StopCommandThread() { commandThread_.Stop(); }
    void RunKeepingWindowAlive(BlockingCall call, void* context) override;

    // Once the lock is won, media polling that a killed run left paused is written back
    // (RestoreLeftPolling), before any drive is scanned.
    bool AcquireSingleInstance(const char* name) override;
    RegistryAccess* Registry() override { return nullptr; }
    // The restart is asked of the session manager by the program (over D-Bus); the
    // platform itself never runs anything.
    void SetRestartHandler(std::function<void()> handler) { restart_ = std::move(handler); }
    void RequestRestart() override;
    bool UserDataFolder(const char* sub, std::string& folder, std::string& why) override;

    // The drive held with O_EXCL and its media polling paused (drive_hold.h).
    DriveHoldResult HoldDrive(const char* devicePath, char* holder, std::size_t size) override;
    void ReleaseDrive() override;
    bool PauseMediaPolling(const char* devicePath) override;
    void ResumeMediaPolling() override;
    // The device above the drive's SCSI host in sysfs (drive_hold.h: DriveAttachmentPath).
    bool DriveAttachment(const char* devicePath, char* place, std::size_t size) override;

    // Around an update: the inhibitor lock and the battery through the bus services set
    // here (none: nothing held, nothing known). A lock that cannot be had is said in one
    // line on standard error, and the update goes on.
    void SetSystemBusPower(SystemBusPower* power) { power_ = power; }
    bool BlockShutdown(const char* reason) override;
    void ReleaseShutdownBlock() override;
    BatteryStatus Battery() override;

    // Signals held back during an update (signal_hold.h).
    void HoldProcessEnd() override { signals_.Take(); }
    void ReleaseProcessEnd() override { signals_.Release(); }
    const char* HeldEndRequest(int index) override { return SignalHold::HeldName(index); }
    void ActOnHeldEndRequest() override { SignalHold::ActOn(); }

private:
    static constexpr int DeniedCapacity = 16;

    const PosixRoots roots_;
    SystemBusPower* power_ = nullptr;
    int inhibitor_ = -1;
    std::uint64_t startMs_;
    // Nodes whose last open was refused for lack of rights.
    char denied_[DeniedCapacity][64] = {};
    int deniedCount_ = 0;
    ExclusiveDriveHold hold_;
    MediaPollingPause polling_;
    int lockSocket_ = -1;
    std::function<void()> restart_;
    CommandThread commandThread_;
    SignalHold signals_;
};

// The optical device nodes present under dev ("/dev"), sorted by their number: writes the
// numbers into numbers and returns how many there are. When there are more than capacity,
// the lowest numbers are kept.
int ListOpticalDeviceNumbers(const char* dev, int* numbers, int capacity);

}  // namespace huzo
