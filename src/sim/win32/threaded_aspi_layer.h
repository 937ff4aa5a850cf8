// The simulated ASPI layer completing its execute requests on a thread of its own and
// signalling each request's event with the real SetEvent, as a real ASPI layer completes
// from its driver while the caller waits in WaitForSingleObject.
//
// Built on Win32's own thread, critical section and event rather than std::thread and
// std::mutex: the Windows programs are built with the toolchain's Win32 thread model, whose
// C++ library has no std::thread (the POSIX one would bring in a threads library that
// imports functions Windows 9x and NT 4.0 lack).
#pragma once

#include "platform/win32/windows_api.h"
#include "sim/sim_aspi_layer.h"

#include <cstdint>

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
    // with the gate closed, the thread completes the pending request only once Permit() is
    // called for it. A Permit() with no request pending, or a second one for the same
    // request (a caller waiting again after a slice of its wait), lets nothing more through.
    void CloseGate();
    void Permit();

    // Runs f with the layer while no request is being completed (to look at drives).
    template <typename F>
    void WithLayer(F f) {
        Lock lock(section_);
        f(layer_);
    }

private:
    class Lock {
    public:
        explicit Lock(CRITICAL_SECTION& section) : section_(section) { ::EnterCriticalSection(&section_); }
        ~Lock() { ::LeaveCriticalSection(&section_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        CRITICAL_SECTION& section_;
    };

    static DWORD WINAPI ThreadMain(LPVOID self);
    void Work();
    bool HasWork() const;  // with the lock held
    static void Signal(void* context, void* event);

    SimAspiLayer& layer_;
    CRITICAL_SECTION section_;
    HANDLE wake_ = nullptr;    // auto-reset: set on every change the thread waits for
    HANDLE worker_ = nullptr;
    bool stop_ = false;
    bool gated_ = false;
    bool permitted_ = false;  // the pending request may complete (gate closed)
};

}  // namespace huzo::sim
