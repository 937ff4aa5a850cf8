// What the Windows tests share: the real Win32 platform with the parts that would reach
// a real drive, a real restart or a long real wait replaced, and dialogs that record.
#pragma once

#include "platform/win32/win32_platform.h"
#include "ui/dialogs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace huzo::test {

class TestWin32Platform : public Win32Platform {
public:
    bool nt = true;

    // The device scan: these names, opened as made-up handles FirstHandle, FirstHandle + 1 ...
    static constexpr DeviceHandle FirstHandle = 0x5A00;
    std::vector<std::string> devices;
    std::vector<DeviceHandle> closed;
    bool NextOpticalDevice(int& cursor, char* name, std::size_t size) override;
    DeviceHandle OpenDevice(const char* name) override;
    void CloseDevice(DeviceHandle handle) override { closed.push_back(handle); }
    bool IsNtFamily() override { return nt; }

    // The ASPI layer: when systemDirectory is set, it is the system directory (and the
    // real LoadLibraryA loads from it); when entry points are set, loading any library
    // gives a made-up module that has them.
    std::string systemDirectory;
    bool systemDirectoryFails = false;  // GetSystemDirectoryA fails (returns 0)
    void* sendCommand = nullptr;
    void* supportInfo = nullptr;
    std::vector<std::string> loaded;
    std::size_t SystemDirectory(char* buffer, std::size_t size) override;
    LibraryHandle LoadLibrary(const char* path) override;
    void* GetProcAddress(LibraryHandle library, const char* name) override;
    void FreeLibrary(LibraryHandle library) override;

    // Real events, counted; waits recorded with the time asked for and cut to waitCapMs,
    // so that a 30-second wait that is bound to run out takes a moment.
    std::uint32_t waitCapMs = 250;
    // A wait that runs out passes at once and moves the clock (ElapsedMs) on by what it
    // asked for, so that the back end's 30 s in slices pass in a moment; for commands that
    // are bound never to complete.
    bool skipTimeOuts = false;
    std::uint64_t ElapsedMs() override { return Win32Platform::ElapsedMs() + skippedMs; }
    std::uint64_t skippedMs = 0;
    std::vector<std::uint32_t> waits;
    std::function<void()> beforeWait;  // runs as a wait begins
    int eventsCreated = 0;
    int eventsClosed = 0;
    EventHandle CreateEvent() override;
    WaitResult WaitForEvent(EventHandle event, std::uint32_t ms) override;
    void CloseEvent(EventHandle event) override;

    // Never the real ones.
    std::vector<std::uint32_t> sleeps;
    int restarts = 0;
    void SleepMs(std::uint32_t ms) override { sleeps.push_back(ms); }
    void RequestRestart() override { ++restarts; }
};

struct RecordedBox {
    std::string text, caption;
};

class RecordingDialogs : public ui::Dialogs {
public:
    std::vector<std::string> messages;
    std::vector<RecordedBox> boxes;
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    ui::BoxAnswer MessageBox(std::string_view text, std::string_view caption, ui::BoxButtons,
                             ui::BoxIcon, bool) override {
        boxes.push_back({std::string(text), std::string(caption)});
        return ui::BoxAnswer::Cancel;
    }
};

// The folder of the test program (where the simulated wnaspi32.dll is built too).
std::string ProgramDirectory();

// The system's own text for an error code, asked without a size limit; empty when the
// system has none.
std::string SystemText(std::uint32_t code);

}  // namespace huzo::test
