// One persistent thread that runs the blocking system call of a drive command (SG_IO)
// while the window's thread waits for it with message passes, so that a bank write of a
// quarter of a second, or a command the drive lets run into its 60-second time-out, never
// leaves the window unpainted. Created once; nothing is allocated per command.
#pragma once

#include "platform/platform_services.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace huzo {

class CommandThread {
public:
    CommandThread() = default;
    ~CommandThread() { Stop(); }
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // Starts the thread (once); false when it cannot be had (then nothing runs there).
    bool Start();
    // Ends the thread and waits for it. A command under way is never cut off: Run returns
    // only once its call has returned, so there is none left by the time Stop can run on
    // the thread that runs commands.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // Runs call(context) on the thread and waits for it, calling pass(passContext) at
    // least every sliceMs in the meantime (without the thread: here, without passes). When a pass throws, the exception is passed on
    // once call has returned (its context lives in the caller's frame).
    void Run(PlatformServices::BlockingCall call, void* context, void (*pass)(void*), void* passContext,
             std::uint32_t sliceMs = AliveWaitSliceMs);

private:
    void Loop();

    // Commands come back to back (the read-back and the copy send 2,048 of about a
    // millisecond each): both sides look for the other's answer for a moment before they go
    // to sleep, so that a command does not pay the wake-up of a sleeping thread, tens of
    // microseconds on a busy machine. The command thread looks for the next command as long
    // as the window's thread takes to send one; the window's thread looks for the answer as
    // long as such a short command lasts, and sleeps through a longer one (a bank write, a
    // time-out) after that.
    static constexpr std::chrono::microseconds NextCallSpin{300};
    static constexpr std::chrono::microseconds ShortCommandSpin{2000};

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a job, or the end
    std::condition_variable done_;  // the job has returned
    std::atomic<PlatformServices::BlockingCall> call_{nullptr};
    void* context_ = nullptr;
    std::atomic<bool> busy_{false};
    bool stopping_ = false;
};

}  // namespace huzo
