/*
 * Stands in for the parts of the real Win32 platform that the Windows tests must not reach,
 * keeping the rest real. The device scan is served from the `devices` list with made-up handles.
 * When an entry point is set, library loading yields one made-up module whose address identifies
 * it to `GetProcAddress` and `FreeLibrary`. Events are real but counted, and waits are either
 * capped or skipped while the skipped time is added to the clock.
 */
#include "test_support.h"

#include "platform/win32/windows_api.h"

#include <cstdio>
#include <cstring>

namespace huzo::test {

namespace {
// Only this variable's address is used, as the handle for the made-up module.
char madeUpModule;  // the address handed out as the module of a made-up library
}

bool TestWin32Platform::NextOpticalDevice(int& cursor, char* name, std::size_t size) {
    // A negative cursor or one at or past the end ends the scan; otherwise the name is copied,
    // truncated to `size` if needed.
    if (cursor < 0 || cursor >= static_cast<int>(devices.size())) return false;
    std::snprintf(name, size, "%s", devices[static_cast<std::size_t>(cursor)].c_str());
    ++cursor;
    return true;
}

DeviceHandle TestWin32Platform::OpenDevice(const char* name) {
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i] == name) return FirstHandle + static_cast<DeviceHandle>(i);
    return InvalidDeviceHandle;
}

std::size_t TestWin32Platform::SystemDirectory(char* buffer, std::size_t size) {
    if (systemDirectoryFails) return 0;
    if (systemDirectory.empty()) return Win32Platform::SystemDirectory(buffer, size);
    // Mirrors `GetSystemDirectoryA`: a buffer that is too small gets the needed size with the
    // terminator ("C:\S" with size 4 returns 5), and success returns the length without it.
    if (systemDirectory.size() >= size) return systemDirectory.size() + 1;
    std::memcpy(buffer, systemDirectory.c_str(), systemDirectory.size() + 1);
    return systemDirectory.size();
}

LibraryHandle TestWin32Platform::LoadLibrary(const char* path) {
    // Every path asked for is recorded, including those handed on to the real loader.
    loaded.emplace_back(path);
    if (sendCommand != nullptr || supportInfo != nullptr) return &madeUpModule;
    return Win32Platform::LoadLibrary(path);
}

void* TestWin32Platform::GetProcAddress(LibraryHandle library, const char* name) {
    if (library == &madeUpModule) {
        if (std::strcmp(name, "SendASPI32Command") == 0) return sendCommand;
        if (std::strcmp(name, "GetASPI32SupportInfo") == 0) return supportInfo;
        // The made-up module resolves only these two names.
        return nullptr;
    }
    return Win32Platform::GetProcAddress(library, name);
}

void TestWin32Platform::FreeLibrary(LibraryHandle library) {
    // The made-up module is never passed to the real `FreeLibrary`.
    if (library != &madeUpModule) Win32Platform::FreeLibrary(library);
}

EventHandle TestWin32Platform::CreateEvent() {
    EventHandle event = Win32Platform::CreateEvent();
    if (event != nullptr) ++eventsCreated;
    return event;
}

// The time asked for is recorded before `beforeWait` runs. Skipping polls once with 0 and adds the
// asked-for time to `skippedMs` only when that poll timed out. Otherwise a 30000 ms wait with the
// cap at 250 waits at most 250 ms.
WaitResult TestWin32Platform::WaitForEvent(EventHandle event, std::uint32_t ms) {
    waits.push_back(ms);
    if (beforeWait) beforeWait();
    if (skipTimeOuts) {
        const WaitResult result = Win32Platform::WaitForEvent(event, 0);
        if (result == WaitResult::TimedOut) skippedMs += ms;
        return result;
    }
    return Win32Platform::WaitForEvent(event, ms < waitCapMs ? ms : waitCapMs);
}

void TestWin32Platform::CloseEvent(EventHandle event) {
    // Counted on every call, whatever the handle.
    ++eventsClosed;
    Win32Platform::CloseEvent(event);
}

std::string ProgramDirectory() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, sizeof path);
    // If there is no backslash, the whole module path is returned.
    char* slash = std::strrchr(path, '\\');
    if (slash != nullptr) *slash = '\0';
    return path;
}

std::string SystemText(std::uint32_t code) {
    char text[4096] = {};
    // `FormatMessageA` returns the number of characters stored, and 0 when it fails, which gives
    // an empty string.
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, text, sizeof text, nullptr);
    return std::string(text, length);
}

}  // namespace huzo::test
