// Holding back the signals that end or stop a process while a drive is flashed (Linux).
// From Take to Release, SIGHUP, SIGINT, SIGTERM, SIGQUIT and SIGTSTP end nothing: they are
// blocked in the thread that took the hold (and in the command thread, which blocks them for
// its whole life), and a handler catches them into a flag in any other thread that gets one
// (Qt's and D-Bus's own threads). The first one is kept; the program reports it and acts on
// it with ActOn once the update has ended and its status was reported. SIGPIPE is ignored
// from the first Take on: an output line that cannot be written is lost output, never the
// end of an update.
#pragma once

#include <signal.h>

namespace huzo {

class SignalHold {
public:
    SignalHold() = default;
    ~SignalHold() { Release(); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

    // Holds the signals back; nothing when already held.
    void Take();
    // Gives the signals back to their former handling, keeping the first one that came
    // meanwhile (a blocked one still pending is taken off the process here, so it cannot act
    // before ActOn); nothing when nothing is held.
    void Release();
    bool Holding() const { return holding_; }

    // The first signal held back since the last ActOn, or 0.
    static int Held();
    // Its name ("SIGHUP"), or null when none is held.
    static const char* HeldName();
    // Acts on the held signal as if it came now, as the process handled it before the hold
    // (by default it ends, or stops for SIGTSTP and goes on when continued), and forgets it.
    // Nothing when none is held.
    static void ActOn();

    // Blocks the held signals in the calling thread for good (a thread of the program's own
    // that must never be the one a signal interrupts).
    static void BlockInThisThread();

private:
    bool holding_ = false;
    static constexpr int Count = 5;
    struct sigaction saved_[Count] = {};  // the former handling of each signal
    sigset_t savedMask_ = {};             // the taking thread's former mask
};

}  // namespace huzo
