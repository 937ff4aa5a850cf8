#include "sim/win32/threaded_aspi_layer.h"

#include "platform/win32/windows_api.h"

namespace huzo::sim {

ThreadedAspiLayer::ThreadedAspiLayer(SimAspiLayer& layer, bool deferred) : layer_(layer) {
    layer_.SetSignal(&ThreadedAspiLayer::Signal, this);
    layer_.SetCompletion(deferred ? SimAspiLayer::Completion::Deferred
                                  : SimAspiLayer::Completion::Immediate);
    if (deferred) worker_ = std::thread([this] { Work(); });
}

ThreadedAspiLayer::~ThreadedAspiLayer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void ThreadedAspiLayer::Signal(void*, void* event) {
    ::SetEvent(static_cast<HANDLE>(event));
}

std::uint32_t ThreadedAspiLayer::GetSupportInfo() {
    std::lock_guard<std::mutex> lock(mutex_);
    return layer_.GetSupportInfo();
}

std::uint32_t ThreadedAspiLayer::SendCommand(void* srb) {
    std::uint32_t result = 0;
    bool pending = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result = layer_.SendCommand(srb);
        pending = layer_.HasPending();
    }
    if (pending) wake_.notify_one();
    return result;
}

void ThreadedAspiLayer::CloseGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    gated_ = true;
    permits_ = 0;
}

void ThreadedAspiLayer::Permit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++permits_;
    }
    wake_.notify_all();
}

void ThreadedAspiLayer::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (layer_.HasPending() && (!gated_ || permits_ > 0)); });
        if (stop_) return;
        if (gated_) --permits_;
        // The request runs and its event is set with the lock held, so the caller, woken
        // by the event, finds the layer done with it.
        layer_.CompletePending();
    }
}

}  // namespace huzo::sim
