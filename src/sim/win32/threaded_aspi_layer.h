// The simulated ASPI layer completing its execute requests on a thread of its own and
// signalling each request's event with the real SetEvent, as a real ASPI layer completes
// from its driver while the caller waits in WaitForSingleObject.
#pragma once

#include "sim/sim_aspi_layer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace huzo::sim {

class ThreadedAspiLayer {
public:
    // deferred: execute requests are left pending and finished by the thread; otherwise
    // they are finished before SendCommand returns (the event is still set).
    ThreadedAspiLayer(SimAspiLayer& layer, bool deferred);
    ~ThreadedAspiLayer();
    ThreadedAspiLayer(const ThreadedAspiLayer&) = delete;
    ThreadedAspiLayer& operator=(const ThreadedAspiLayer&) = delete;

    std::uint32_t GetSupportInfo();
    std::uint32_t SendCommand(void* srb);

    // For tests that must know a request is still pending when its caller starts waiting:
    // with the gate closed, the thread completes one request per Permit().
    void CloseGate();
    void Permit();

    // Runs f with the layer while no request is being completed (to look at drives).
    template <typename F>
    void WithLayer(F f) {
        std::lock_guard<std::mutex> lock(mutex_);
        f(layer_);
    }

private:
    void Work();
    static void Signal(void* context, void* event);

    SimAspiLayer& layer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool gated_ = false;
    int permits_ = 0;
    std::thread worker_;
};

}  // namespace huzo::sim
