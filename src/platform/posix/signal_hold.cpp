#include "platform/posix/signal_hold.h"

#include <atomic>
#include <cstddef>
#include <ctime>
#include <iterator>

namespace huzo {

namespace {

struct NamedSignal {
    int number;
    const char* name;
};
constexpr NamedSignal HeldSignals[] = {
    {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGQUIT, "SIGQUIT"}, {SIGTSTP, "SIGTSTP"},
};

// For each held signal, when it came: 0 while it has not, else its place among the arrivals
// (set from the handler, so lock-free). A signal that comes again keeps its first place.
std::atomic<unsigned> arrivedAs[std::size(HeldSignals)] = {};
std::atomic<unsigned> arrivals{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void Keep(int signal) {
    for (std::size_t i = 0; i < std::size(HeldSignals); ++i) {
        if (HeldSignals[i].number != signal) continue;
        unsigned none = 0;
        if (arrivedAs[i].load() == 0) arrivedAs[i].compare_exchange_strong(none, arrivals.fetch_add(1) + 1);
        return;
    }
}

// The held signals' places in HeldSignals, in the order they came; returns how many.
std::size_t HeldInOrder(std::size_t (&order)[std::size(HeldSignals)]) {
    unsigned when[std::size(HeldSignals)];
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::size(HeldSignals); ++i) {
        const unsigned arrived = arrivedAs[i].load();
        if (arrived == 0) continue;
        std::size_t at = count++;
        for (; at > 0 && when[at - 1] > arrived; --at) {
            when[at] = when[at - 1];
            order[at] = order[at - 1];
        }
        when[at] = arrived;
        order[at] = i;
    }
    return count;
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

int SignalHold::Held(int index) {
    std::size_t order[std::size(HeldSignals)];
    const std::size_t count = HeldInOrder(order);
    if (index < 0 || static_cast<std::size_t>(index) >= count) return 0;
    return HeldSignals[order[index]].number;
}

const char* SignalHold::HeldName(int index) {
    std::size_t order[std::size(HeldSignals)];
    const std::size_t count = HeldInOrder(order);
    if (index < 0 || static_cast<std::size_t>(index) >= count) return nullptr;
    return HeldSignals[order[index]].name;
}

void SignalHold::ActOn() {
    std::size_t order[std::size(HeldSignals)];
    const std::size_t count = HeldInOrder(order);
    for (std::atomic<unsigned>& arrived : arrivedAs) arrived.store(0);
    // With the handling each had before the update: the default ends (or stops) the
    // process; a signal the program was started ignoring (nohup) stays ignored and the next
    // one acts.
    for (std::size_t i = 0; i < count; ++i) ::raise(HeldSignals[order[i]].number);
}

void SignalHold::BlockInThisThread() {
    const sigset_t set = HeldSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace huzo
