// Time, operating-system family, device nodes, library loading, events, error texts and
// the single-instance lock on real Win32.
#include "platform/win32/win32_platform.h"

#include "platform/win32/windows_api.h"

#include <cstdio>
#include <cstring>

namespace huzo {

// The version query takes the structure of the first Win32 releases, whose size field
// the older family checks.
static_assert(sizeof(OSVERSIONINFOA) == 148);

namespace {
constexpr int ProbedLetters = 25;  // A to Y; Z is not probed
// Seconds between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr unsigned long long FileTimeEpochSeconds = 11644473600ULL;
}  // namespace

void Win32Platform::SleepMs(std::uint32_t ms) {
    ::Sleep(ms);
}

std::uint32_t Win32Platform::WallClockSeconds() {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<std::uint32_t>(ticks / 10000000ULL - FileTimeEpochSeconds);
}

// GetTickCount64 exists from Vista on only; importing it would keep the program from
// loading on the older systems at all. GetTickCount is everywhere, extended here.
std::uint64_t Win32Platform::ElapsedMs() {
    return tick_.Extend(::GetTickCount());
}

void Win32Platform::RunKeepingWindowAlive(BlockingCall call, void* context) {
    commandThread_.Run(
        call, context, [](void* platform) { static_cast<Win32Platform*>(platform)->ProcessMessagesExceptInput(); },
        this);
}

bool Win32Platform::IsNtFamily() {
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!::GetVersionExA(&version)) return false;
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool Win32Platform::NextOpticalDevice(int& cursor, char* name, std::size_t size) {
    while (cursor >= 0 && cursor < ProbedLetters) {
        const char letter = static_cast<char>('A' + cursor);
        ++cursor;
        const char root[4] = {letter, ':', '\\', '\0'};
        if (::GetDriveTypeA(root) != DRIVE_CDROM) continue;
        std::snprintf(name, size, "\\\\.\\%c:", letter);
        return true;
    }
    return false;
}

DeviceHandle Win32Platform::OpenDevice(const char* name) {
    const HANDLE handle = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return InvalidDeviceHandle;
    return reinterpret_cast<DeviceHandle>(handle);
}

void Win32Platform::CloseDevice(DeviceHandle handle) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

std::size_t Win32Platform::SystemDirectory(char* buffer, std::size_t size) {
    // Returns the length without the terminator, or the size needed (terminator included)
    // when the buffer is too small: both as the interface wants them.
    return ::GetSystemDirectoryA(buffer, static_cast<UINT>(size));
}

LibraryHandle Win32Platform::LoadLibrary(const char* path) {
    return ::LoadLibraryA(path);
}

void* Win32Platform::GetProcAddress(LibraryHandle library, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void Win32Platform::FreeLibrary(LibraryHandle library) {
    ::FreeLibrary(static_cast<HMODULE>(library));
}

EventHandle Win32Platform::CreateEvent() {
    return ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

void Win32Platform::SetEvent(EventHandle event) {
    ::SetEvent(static_cast<HANDLE>(event));
}

void Win32Platform::ResetEvent(EventHandle event) {
    ::ResetEvent(static_cast<HANDLE>(event));
}

WaitResult Win32Platform::WaitForEvent(EventHandle event, std::uint32_t ms) {
    switch (::WaitForSingleObject(static_cast<HANDLE>(event), ms)) {
    case WAIT_OBJECT_0: return WaitResult::Signalled;
    case WAIT_TIMEOUT: return WaitResult::TimedOut;
    default: return WaitResult::Failed;
    }
}

void Win32Platform::CloseEvent(EventHandle event) {
    ::CloseHandle(static_cast<HANDLE>(event));
}

bool Win32Platform::SystemErrorText(std::uint32_t code, char* text, std::size_t size,
                                    std::uint32_t& formatError) {
    // The system refuses a text that does not fit (ERROR_INSUFFICIENT_BUFFER); that error
    // is what the caller reports.
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, text, static_cast<DWORD>(size), nullptr);
    if (length == 0) {
        formatError = ::GetLastError();
        if (size > 0) text[0] = '\0';
        return false;
    }
    return true;
}

bool Win32Platform::AcquireSingleInstance(const char* name) {
    ::SetLastError(0);
    const HANDLE mutex = ::CreateMutexA(nullptr, TRUE, name);
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another copy holds the name. This handle is dropped; the process ends anyway.
        if (mutex != nullptr) ::CloseHandle(mutex);
        return false;
    }
    if (mutex != nullptr) {
        ::ReleaseMutex(mutex);
        // Kept open until the process ends: that is what makes every later copy stop.
        instanceMutex_ = mutex;
    }
    return true;
}

}  // namespace huzo
