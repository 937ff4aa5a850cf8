// Keeping the computer up during an update: the execution state for the whole process,
// the shutdown-block reason for the window (the NT family from Vista on), and the power
// supply for the battery check.
#include "platform/win32/win32_power.h"

#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"

namespace huzo {

namespace {

constexpr std::uint8_t UnknownStatus = 255;
constexpr std::uint8_t NoSystemBattery = 128;

template <typename Function>
Function LookUp(const char* module, const char* name) {
    const HMODULE library = ::GetModuleHandleA(module);
    if (library == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

}  // namespace

Win32PowerApi LookUpPowerApi() {
    Win32PowerApi api;
    api.setThreadExecutionState =
        LookUp<decltype(api.setThreadExecutionState)>("kernel32.dll", "SetThreadExecutionState");
    api.getSystemPowerStatus =
        LookUp<decltype(api.getSystemPowerStatus)>("kernel32.dll", "GetSystemPowerStatus");
    // user32 is loaded: the program imports it for its window.
    api.shutdownBlockReasonCreate =
        LookUp<decltype(api.shutdownBlockReasonCreate)>("user32.dll", "ShutdownBlockReasonCreate");
    api.shutdownBlockReasonDestroy =
        LookUp<decltype(api.shutdownBlockReasonDestroy)>("user32.dll", "ShutdownBlockReasonDestroy");
    return api;
}

BatteryStatus BatteryFromPowerStatus(std::uint8_t acLineStatus, std::uint8_t batteryFlag,
                                     std::uint8_t batteryLifePercent) {
    BatteryStatus status;
    if (acLineStatus == UnknownStatus || batteryFlag == UnknownStatus ||
        (batteryFlag & NoSystemBattery) != 0 || batteryLifePercent > 100)
        return status;
    status.known = true;
    status.onBattery = acLineStatus == 0;
    status.percent = batteryLifePercent;
    return status;
}

bool Win32Platform::BlockShutdown(const char* reason) {
    ReleaseShutdownBlock();
    // Kept awake, system and display, until the state is set back: no idle sleep.
    if (power_.setThreadExecutionState != nullptr)
        executionStateSet_ =
            power_.setThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) != 0;
    // The reason the NT family shows when someone shuts down while the window refuses to
    // let the session end (the window answers WM_QUERYENDSESSION "no" meanwhile).
    if (shutdownWindow_ != nullptr && power_.shutdownBlockReasonCreate != nullptr) {
        wchar_t text[256];
        const int length = ::MultiByteToWideChar(CP_ACP, 0, reason, -1, text, 256);
        if (length == 0) text[0] = L'\0';
        text[255] = L'\0';
        blockReasonSet_ = power_.shutdownBlockReasonCreate(shutdownWindow_, text) != 0;
    }
    if (sessionWindow_ != nullptr) sessionWindow_->SetRefusing(true);
    return executionStateSet_ || blockReasonSet_ || sessionWindow_ != nullptr;
}

void Win32Platform::ReleaseShutdownBlock() {
    if (blockReasonSet_ && power_.shutdownBlockReasonDestroy != nullptr)
        power_.shutdownBlockReasonDestroy(shutdownWindow_);
    blockReasonSet_ = false;
    if (executionStateSet_ && power_.setThreadExecutionState != nullptr)
        power_.setThreadExecutionState(ES_CONTINUOUS);
    executionStateSet_ = false;
    if (sessionWindow_ != nullptr) sessionWindow_->SetRefusing(false);
}

BatteryStatus Win32Platform::Battery() {
    if (power_.getSystemPowerStatus == nullptr) return BatteryStatus{};
    SYSTEM_POWER_STATUS status{};
    if (power_.getSystemPowerStatus(&status) == 0) return BatteryStatus{};
    return BatteryFromPowerStatus(status.ACLineStatus, status.BatteryFlag, status.BatteryLifePercent);
}

}  // namespace huzo
