#include "platform/posix/command_thread.h"

#include "platform/posix/signal_hold.h"

#include <chrono>
#include <exception>
#include <system_error>

namespace huzo {

namespace {

// Looks at still() until it turns false or the time is up, offering the processor to
// whatever else is ready to run between two looks. (A pause instruction between the looks
// costs more where it counts most: in a virtual machine it can hand the processor back to
// the host.)
template <typename Still>
void SpinWhile(Still still, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (still() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

}  // namespace

bool CommandThread::Start() {
    if (thread_.joinable()) return true;
    stopping_ = false;
    try {
        thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CommandThread::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void CommandThread::Loop() {
    // Signals are for the thread that holds them back during an update, never this one.
    SignalHold::BlockInThisThread();
    for (;;) {
        // The next command usually follows at once: look for it a moment first.
        SpinWhile([this] { return call_.load(std::memory_order_acquire) == nullptr; }, NextCallSpin);
        PlatformServices::BlockingCall call = nullptr;
        void* context = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return call_.load() != nullptr || stopping_; });
            // A job handed over is always carried out, even when the end was asked meanwhile.
            call = call_.load();
            if (call == nullptr) return;
            context = context_;
        }
        call(context);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            call_.store(nullptr);
            busy_.store(false, std::memory_order_release);
        }
        done_.notify_one();
    }
}

void CommandThread::Run(PlatformServices::BlockingCall call, void* context, void (*pass)(void*),
                        void* passContext, std::uint32_t sliceMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A call from inside a pass while another is under way (the drive layer refuses such
    // commands before they get here) waits for that one to return first: two calls never
    // overlap. Without the thread the call runs here.
    if (busy_.load()) done_.wait(lock, [this] { return !busy_.load(); });
    if (!thread_.joinable() || stopping_) {
        lock.unlock();
        call(context);
        return;
    }
    context_ = context;
    busy_.store(true);
    call_.store(call, std::memory_order_release);
    wake_.notify_one();
    const auto slice = std::chrono::milliseconds(sliceMs);
    // The looking counts as part of the first slice.
    auto passDue = std::chrono::steady_clock::now() + slice;
    // A short command is over within a moment: looked for before sleeping, and once it is
    // over nothing more is waited for (the thread may still be on its way out of the lock).
    lock.unlock();
    SpinWhile([this] { return busy_.load(std::memory_order_acquire); }, ShortCommandSpin);
    if (!busy_.load(std::memory_order_acquire)) return;
    lock.lock();
    while (!done_.wait_until(lock, passDue, [this] { return !busy_.load(); })) {
        passDue = std::chrono::steady_clock::now() + slice;
        lock.unlock();
        try {
            pass(passContext);
        } catch (...) {
            lock.lock();
            done_.wait(lock, [this] { return !busy_.load(); });
            throw;
        }
        lock.lock();
    }
}

}  // namespace huzo
