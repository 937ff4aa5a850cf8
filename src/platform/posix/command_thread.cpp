#include "platform/posix/command_thread.h"

#include "platform/posix/signal_hold.h"

#include <chrono>
#include <exception>
#include <system_error>

namespace huzo {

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
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (call_.load() == nullptr && !stopping_) {
            // The next command usually follows at once: look for it a moment first.
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + SpinFor;
            while (call_.load(std::memory_order_acquire) == nullptr && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lock.lock();
        }
        wake_.wait(lock, [this] { return call_.load() != nullptr || stopping_; });
        // A job handed over is always carried out, even when the end was asked meanwhile.
        const PlatformServices::BlockingCall call = call_.load();
        if (call != nullptr) {
            void* context = context_;
            lock.unlock();
            call(context);
            lock.lock();
            call_.store(nullptr);
            busy_.store(false, std::memory_order_release);
            done_.notify_one();
            continue;
        }
        if (stopping_) return;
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
    // A short command is over within a moment: looked for before sleeping.
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + SpinFor;
    while (busy_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    lock.lock();
    const auto slice = std::chrono::milliseconds(sliceMs);
    while (!done_.wait_for(lock, slice, [this] { return !busy_.load(); })) {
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
