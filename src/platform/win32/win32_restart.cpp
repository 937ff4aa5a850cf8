// The restart request: enable the shutdown privilege of this process, then ask for a
// reboot. None of the results is examined: when the system refuses, nothing is reported.
#include "platform/win32/win32_platform.h"

#include "platform/win32/windows_api.h"

namespace huzo {

void Win32Platform::RequestRestart() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token);
    TOKEN_PRIVILEGES privileges{};
    ::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    ::ExitWindowsEx(EWX_REBOOT, 0);
    if (token != nullptr) ::CloseHandle(token);
}

}  // namespace huzo
