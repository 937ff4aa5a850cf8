// The operating-system services on real Win32.
#pragma once

#include "platform/platform_services.h"
#include "platform/win32/win32_command_thread.h"
#include "platform/win32/win32_power.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_session_window.h"
#include "platform/wrapping_tick.h"

namespace huzo {

class Win32Platform : public PlatformServices {
public:
    Win32Platform() : power_(LookUpPowerApi()) {}
    // The single-instance mutex stays open for the life of the process, so it is not
    // closed here either: the system releases it when the process ends.
    ~Win32Platform() override { commandThread_.Stop(); }
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    void SleepMs(std::uint32_t ms) override;
    std::uint32_t WallClockSeconds() override;
    std::uint64_t ElapsedMs() override;

    bool IsNtFamily() override;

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

    // Drive commands on a thread of their own while the window's thread keeps passing
    // messages (win32_command_thread.h): started by the program once its window exists,
    // ended by StopCommandThread or at the latest by the destructor. Without it (no
    // window, the unattended modes) every command runs on the calling thread.
    bool StartCommandThread() { return commandThread_.Start(); }
    void StopCommandThread() { commandThread_.Stop(); }
    void RunKeepingWindowAlive(BlockingCall call, void* context) override;
    const Win32CommandThread& CommandThread() const { return commandThread_; }

    bool AcquireSingleInstance(const char* name) override;

    RegistryAccess* Registry() override { return &registry_; }

    void RequestRestart() override;
    bool UserDataFolder(const char* sub, std::string& folder, std::string& why) override;
    // Windows tells no place that outlasts a drive's leaving: a drive that left is found
    // again only as the one fitting drive.
    bool DriveAttachment(const char* devicePath, char* place, std::size_t size) override {
        (void)devicePath;
        if (size > 0) place[0] = '\0';
        return false;
    }

    // Around an update (win32_power.cpp). The shutdown-block reason goes to the window
    // set here (the main window); without one only the execution state is set.
    bool BlockShutdown(const char* reason) override;
    void ReleaseShutdownBlock() override;
    BatteryStatus Battery() override;
    void SetShutdownWindow(void* window) { shutdownWindow_ = window; }
    // Without a window of the program's own (the unattended mode): the hidden window that
    // refuses the session's end while the block is held, and carries its reason.
    void SetSessionWindow(Win32SessionWindow* window) {
        sessionWindow_ = window;
        shutdownWindow_ = window != nullptr ? window->Handle() : nullptr;
    }
    // Tests put their own calls in.
    void SetPowerApi(const Win32PowerApi& api) { power_ = api; }

private:
    Win32PowerApi power_;
    WrappingTick tick_;
    void* shutdownWindow_ = nullptr;  // HWND
    Win32SessionWindow* sessionWindow_ = nullptr;
    bool executionStateSet_ = false;
    bool blockReasonSet_ = false;
    Win32Registry registry_;
    void* instanceMutex_ = nullptr;
    Win32CommandThread commandThread_;
};

}  // namespace huzo
