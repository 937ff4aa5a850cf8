#include "sim/win32/threaded_aspi_layer.h"

#include <cstdlib>

namespace huzo::sim {

ThreadedAspiLayer::ThreadedAspiLayer(SimAspiLayer& layer, bool deferred) : layer_(layer) {
    ::InitializeCriticalSection(&section_);
    layer_.SetSignal(&ThreadedAspiLayer::Signal, this);
    layer_.SetCompletion(deferred ? SimAspiLayer::Completion::Deferred
                                  : SimAspiLayer::Completion::Immediate);
    if (!deferred) return;
    wake_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    worker_ = wake_ ? ::CreateThread(nullptr, 0, &ThreadedAspiLayer::ThreadMain, this, 0, nullptr) : nullptr;
    // Without its thread no deferred request would ever finish: a test double that cannot
    // do its job stops the test run rather than letting it hang.
    if (!worker_) std::abort();
}

ThreadedAspiLayer::~ThreadedAspiLayer() {
    if (worker_) {
        {
            Lock lock(section_);
            stop_ = true;
        }
        ::SetEvent(wake_);
        ::WaitForSingleObject(worker_, INFINITE);
        ::CloseHandle(worker_);
    }
    if (wake_) ::CloseHandle(wake_);
    ::DeleteCriticalSection(&section_);
}

DWORD WINAPI ThreadedAspiLayer::ThreadMain(LPVOID self) {
    static_cast<ThreadedAspiLayer*>(self)->Work();
    return 0;
}

void ThreadedAspiLayer::Signal(void*, void* event) {
    ::SetEvent(static_cast<HANDLE>(event));
}

std::uint32_t ThreadedAspiLayer::GetSupportInfo() {
    Lock lock(section_);
    return layer_.GetSupportInfo();
}

std::uint32_t ThreadedAspiLayer::SendCommand(void* srb) {
    std::uint32_t result = 0;
    bool pending = false;
    {
        Lock lock(section_);
        result = layer_.SendCommand(srb);
        pending = layer_.HasPending();
    }
    if (pending && wake_) ::SetEvent(wake_);
    return result;
}

void ThreadedAspiLayer::CloseGate() {
    Lock lock(section_);
    gated_ = true;
    permitted_ = false;
}

void ThreadedAspiLayer::Permit() {
    {
        Lock lock(section_);
        if (!layer_.HasPending()) return;
        permitted_ = true;
    }
    if (wake_) ::SetEvent(wake_);
}

bool ThreadedAspiLayer::HasWork() const {
    return layer_.HasPending() && (!gated_ || permitted_);
}

void ThreadedAspiLayer::Work() {
    for (;;) {
        {
            Lock lock(section_);
            if (stop_) return;
            if (HasWork()) {
                permitted_ = false;
                // The request runs and its event is set with the lock held, so the caller,
                // woken by the event, finds the layer done with it.
                layer_.CompletePending();
                continue;
            }
        }
        // The event is auto-reset and set after every change under the lock, so a change
        // made between the look above and this wait is not lost: the wait returns at once.
        ::WaitForSingleObject(wake_, INFINITE);
    }
}

}  // namespace huzo::sim
