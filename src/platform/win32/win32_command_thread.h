// One persistent thread that runs the blocking system call of a drive command
// (DeviceIoControl) while the window's thread waits for it with message passes, so that a
// long command never leaves the window unpainted or "Not Responding". Made of the calls
// every Win32 system has (CreateThread, events, WaitForSingleObject), so that the program
// still starts on the older family. Created once; nothing is allocated per command.
#pragma once

#include "platform/platform_services.h"

#include <cstdint>

namespace huzo {

class Win32CommandThread {
public:
    Win32CommandThread() = default;
    ~Win32CommandThread() { Stop(); }
    Win32CommandThread(const Win32CommandThread&) = delete;
    Win32CommandThread& operator=(const Win32CommandThread&) = delete;

    // Starts the thread (once); false when it cannot be had (then nothing runs there).
    bool Start();
    // Ends the thread and waits for it. Run returns only once its call has returned, so no
    // command is left under way by the time Stop can run on the thread that runs commands.
    void Stop();
    bool Running() const { return thread_ != nullptr; }

    // Runs call(context) on the thread and waits for it, calling pass(passContext) at
    // least every sliceMs in the meantime (without the thread: here, without passes).
    // When a pass throws, the exception is passed on once call has returned (its context
    // lives in the caller's frame).
    void Run(PlatformServices::BlockingCall call, void* context, void (*pass)(void*), void* passContext,
             std::uint32_t sliceMs = AliveWaitSliceMs);

    // The system's identifier of the thread (0 when not running), for tests.
    unsigned long ThreadId() const { return threadId_; }

private:
    static unsigned long __stdcall Main(void* self);
    void WaitDone();

    void* thread_ = nullptr;  // HANDLE
    unsigned long threadId_ = 0;
    void* work_ = nullptr;    // auto-reset event: a job, or the end
    void* done_ = nullptr;    // auto-reset event: the job has returned
    PlatformServices::BlockingCall call_ = nullptr;
    void* context_ = nullptr;
    volatile long busy_ = 0;
    volatile long stopping_ = 0;
};

}  // namespace huzo
