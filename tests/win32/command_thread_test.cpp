// The window kept alive during a drive command on Windows: the command thread (CreateThread
// and events), the message pass that leaves the user's input queued, and the pass-through
// back end's call on that thread.
#include "drive/tatapi.h"
#include "platform/win32/win32_command_thread.h"
#include "sim/simulated_drive.h"
#include "sim/win32/device_io_control_adapter.h"
#include "test_support.h"
#include "ui/win32/win32_message_pump.h"

#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace huzo {
namespace {

// A call that lasts until the waiting thread has made `passes` passes (at most 5 s), and
// notes the thread it ran on.
struct WaitingCall {
    volatile long passes = 0;
    long wanted = 0;
    DWORD thread = 0;
    bool sawPasses = false;
    static void Run(void* context) {
        auto& self = *static_cast<WaitingCall*>(context);
        self.thread = ::GetCurrentThreadId();
        const DWORD start = ::GetTickCount();
        while (self.passes < self.wanted && ::GetTickCount() - start < 5000) ::Sleep(1);
        self.sawPasses = self.passes >= self.wanted;
    }
    static void Pass(void* context) { ::InterlockedIncrement(&static_cast<WaitingCall*>(context)->passes); }
};

TEST(Win32CommandThread, RunsTheCallOnItsThreadWhileTheCallerPasses) {
    Win32CommandThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_NE(thread.ThreadId(), 0u);
    for (int round = 0; round < 3; ++round) {  // one thread for every command
        WaitingCall call;
        call.wanted = 5;
        thread.Run(&WaitingCall::Run, &call, &WaitingCall::Pass, &call);
        EXPECT_TRUE(call.sawPasses) << "the caller passed messages while the call ran";
        EXPECT_EQ(call.thread, thread.ThreadId());
        EXPECT_NE(call.thread, ::GetCurrentThreadId());
    }
    thread.Stop();
    EXPECT_FALSE(thread.Running());
}

TEST(Win32CommandThread, WithoutTheThreadTheCallRunsHereWithoutPasses) {
    Win32CommandThread thread;
    WaitingCall call;
    call.wanted = 0;
    thread.Run(&WaitingCall::Run, &call, &WaitingCall::Pass, &call);
    EXPECT_EQ(call.thread, ::GetCurrentThreadId());
    EXPECT_EQ(call.passes, 0);
}

// A pass that throws: the exception leaves only after the call has returned, since the
// call's context lives in the caller's frame.
TEST(Win32CommandThread, AThrowingPassWaitsForTheCall) {
    Win32CommandThread thread;
    ASSERT_TRUE(thread.Start());
    struct Slow {
        volatile long finished = 0;
        static void Run(void* c) {
            ::Sleep(60);
            ::InterlockedExchange(&static_cast<Slow*>(c)->finished, 1);
        }
        static void Throw(void*) { throw std::runtime_error("from a message handler"); }
    } slow;
    EXPECT_THROW(thread.Run(&Slow::Run, &slow, &Slow::Throw, nullptr), std::runtime_error);
    EXPECT_EQ(slow.finished, 1);
    // The thread is free for the next command.
    WaitingCall call;
    call.wanted = 1;
    thread.Run(&WaitingCall::Run, &call, &WaitingCall::Pass, &call);
    EXPECT_EQ(call.thread, thread.ThreadId());
}

// A window that notes the messages it gets.
struct NotingWindow {
    static std::vector<UINT>* seen;
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (seen != nullptr && (message == WM_LBUTTONDOWN || message == WM_KEYDOWN || message == WM_MOUSEMOVE ||
                                message == WM_NCLBUTTONDOWN || message == WM_APP || message == WM_TIMER))
            seen->push_back(message);
        if (message == WM_TIMER) ::KillTimer(window, w);
        return ::DefWindowProcA(window, message, w, l);
    }
};
std::vector<UINT>* NotingWindow::seen = nullptr;

TEST(Win32MessagePump, APassDuringACommandLeavesTheInputQueued) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &NotingWindow::Proc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "HuzoTestNotingWindow";
    ::RegisterClassA(&windowClass);
    const HWND window = ::CreateWindowA("HuzoTestNotingWindow", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                        ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    std::vector<UINT> seen;
    NotingWindow::seen = &seen;
    ui::Win32MessagePump pump;
    pump.ProcessMessages();  // whatever creating the window queued
    seen.clear();

    ::PostMessageA(window, WM_LBUTTONDOWN, 0, 0);
    ::PostMessageA(window, WM_KEYDOWN, 'A', 0);
    ::PostMessageA(window, WM_APP, 0, 0);
    ::PostMessageA(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    ::PostMessageA(window, WM_MOUSEMOVE, 0, 0);
    ::SetTimer(window, 1, 1, nullptr);
    ::Sleep(30);
    pump.ProcessMessagesExceptInput();
    // Taken by ranges of message numbers: their order among each other may differ.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<UINT>{WM_TIMER, WM_APP})) << "only what is not the user's input";
    seen.clear();
    // The input comes with the next ordinary pass, in the order it was queued.
    pump.ProcessMessages();
    EXPECT_EQ(seen, (std::vector<UINT>{WM_LBUTTONDOWN, WM_KEYDOWN, WM_NCLBUTTONDOWN, WM_MOUSEMOVE}));

    NotingWindow::seen = nullptr;
    ::DestroyWindow(window);
    pump.ProcessMessages();
    ::UnregisterClassA("HuzoTestNotingWindow", ::GetModuleHandleA(nullptr));
}

// The pass-through back end with the command thread: the device call runs there (and
// reads its error code there: GetLastError belongs to the thread), the window's thread
// passes messages meanwhile, and each error maps to the same result as without the thread.
DWORD deviceCallThread = 0;
int __stdcall NotingDeviceIoControl(void* handle, unsigned long code, void* in, unsigned long inSize, void* out,
                                    unsigned long outSize, unsigned long* returned, void* overlapped) {
    deviceCallThread = ::GetCurrentThreadId();
    return sim::DeviceIoControlAdapter::DeviceIoControl(handle, code, in, inSize, out, outSize, returned,
                                                        overlapped);
}

struct CountingPump : MessagePump {
    int passes = 0;
    int exceptInput = 0;
    void ProcessMessages() override { ++passes; }
    bool PumpOneMessage() override { return false; }
    void ProcessMessagesExceptInput() override { ++exceptInput; }
};

TEST(Win32CommandThreadPassThrough, CommandsRunOnTheThreadWithTheSameResults) {
    sim::DriveConfig config;
    sim::SimulatedDrive drive{config};
    sim::DeviceIoControlAdapter adapter;
    adapter.Attach(test::TestWin32Platform::FirstHandle, drive);
    test::TestWin32Platform platform;
    platform.devices = {"\\\\.\\T:"};
    CountingPump pump;
    platform.SetMessagePump(&pump);
    test::RecordingDialogs dialogs;
    ASSERT_TRUE(platform.StartCommandThread());
    DeviceCall call;
    call.deviceIoControl = &NotingDeviceIoControl;
    TAtapi atapi(platform, dialogs, call);
    ASSERT_EQ(atapi.DriveCount, 1);
    EXPECT_EQ(deviceCallThread, platform.CommandThread().ThreadId());
    EXPECT_NE(deviceCallThread, ::GetCurrentThreadId());

    struct Case {
        std::uint32_t error;  // 0: none
        std::uint8_t status;
        bool shown;
    };
    for (const Case& c : {Case{0, 1, false}, Case{121, 0, false}, Case{1117, 0, false},
                          Case{ERROR_ACCESS_DENIED, 0, true}, Case{0, 1, false}}) {
        dialogs.messages.clear();
        deviceCallThread = 0;
        if (c.error != 0) adapter.FailWith(c.error);
        EXPECT_EQ(atapi.TestUnitReady(), c.status) << c.error;
        EXPECT_EQ(deviceCallThread, platform.CommandThread().ThreadId()) << c.error;
        EXPECT_EQ(dialogs.messages.size(), c.shown ? 1u : 0u) << c.error;
        if (c.shown && !dialogs.messages.empty()) {
            EXPECT_EQ(dialogs.messages[0], test::SystemText(c.error) + "\n");
        }
    }
    EXPECT_EQ(pump.passes, 0) << "passes during a command leave the input alone";
    platform.StopCommandThread();
    platform.SetMessagePump(nullptr);
}

}  // namespace
}  // namespace huzo
