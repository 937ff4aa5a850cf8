// The Win32 calls that keep a computer up during an update, looked up when the program
// starts: none of them may be an import, because the older family lacks some (the
// shutdown-block reason exists from Vista on, the execution state from Windows 98 and 2000
// on) and a missing import would stop the program from starting at all.
#pragma once

#include <cstdint>

#include "platform/platform_services.h"

namespace huzo {

// The calls, null where the system has none. Tests put their own in.
struct Win32PowerApi {
    // SetThreadExecutionState (kernel32).
    std::uint32_t(__stdcall* setThreadExecutionState)(std::uint32_t flags) = nullptr;
    // GetSystemPowerStatus (kernel32); status points to a SYSTEM_POWER_STATUS.
    int(__stdcall* getSystemPowerStatus)(void* status) = nullptr;
    // ShutdownBlockReasonCreate and ShutdownBlockReasonDestroy (user32), on a window.
    int(__stdcall* shutdownBlockReasonCreate)(void* window, const wchar_t* reason) = nullptr;
    int(__stdcall* shutdownBlockReasonDestroy)(void* window) = nullptr;
};

// The calls as this system has them.
Win32PowerApi LookUpPowerApi();

// The power supply from the fields of SYSTEM_POWER_STATUS: known only when the system
// knows the line status and the charge and there is a battery at all.
BatteryStatus BatteryFromPowerStatus(std::uint8_t acLineStatus, std::uint8_t batteryFlag,
                                     std::uint8_t batteryLifePercent);

}  // namespace huzo
