#include "platform/posix/signal_hold.h"

#include <atomic>
#include <cstring>
#include <ctime>

namespace huzo {

namespace {

struct NamedSignal {
    int number;
    const char* name;
};
constexpr NamedSignal HeldSignals[] = {
    {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGQUIT, "SIGQUIT"}, {SIGTSTP, "SIGTSTP"},
};

// The first signal held back; set from the handler, so lock-free.
std::atomic<int> held{0};
static_assert(std::atomic<int>::is_always_lock_free);

void Keep(int signal) {
    int none = 0;
    held.compare_exchange_strong(none, signal);
}

extern "C" void CatchSignal(int signal) { Keep(signal); }

sigset_t HeldSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const NamedSignal& s : HeldSignals) sigaddset(&set, s.number);
    return set;
}

}  // namespace

void SignalHold::Take() {
    if (holding_) return;
    // Ignored for good: the output may be a pipe whose reader is gone.
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = HeldSet();
    pthread_sigmask(SIG_BLOCK, &set, &savedMask_);
    struct sigaction catching {};
    catching.sa_handler = CatchSignal;
    catching.sa_flags = SA_RESTART;
    sigfillset(&catching.sa_mask);
    for (int i = 0; i < Count; ++i) sigaction(HeldSignals[i].number, &catching, &saved_[i]);
    holding_ = true;
}

void SignalHold::Release() {
    if (!holding_) return;
    holding_ = false;
    // A signal that every thread blocked is still pending: take it off the process now, or
    // it would act the moment the mask below lets it through.
    const sigset_t set = HeldSet();
    const timespec now{0, 0};
    for (;;) {
        const int pending = sigtimedwait(&set, nullptr, &now);
        if (pending <= 0) break;
        Keep(pending);
    }
    for (int i = 0; i < Count; ++i) sigaction(HeldSignals[i].number, &saved_[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
}

int SignalHold::Held() { return held.load(); }

const char* SignalHold::HeldName() {
    const int signal = held.load();
    for (const NamedSignal& s : HeldSignals)
        if (s.number == signal) return s.name;
    return nullptr;
}

void SignalHold::ActOn() {
    const int signal = held.exchange(0);
    // With the handling it had before the update: the default ends (or stops) the process;
    // a signal the program was started ignoring (nohup) stays ignored.
    if (signal != 0) ::raise(signal);
}

void SignalHold::BlockInThisThread() {
    const sigset_t set = HeldSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace huzo
