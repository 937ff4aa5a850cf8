// Holding back the signals that end or stop a process while a drive is flashed (Linux).
// From Take to Release, SIGHUP, SIGINT, SIGTERM, SIGQUIT and SIGTSTP end nothing: they are
// blocked in the thread that took the hold (and in the command thread, which blocks them for
// its whole life), and a handler catches them in any other thread that gets one (Qt's and
// D-Bus's own threads). Every one of them that came is kept, once however often it came; the
// program reports them and acts on them with ActOn once the update has ended and its status
// was reported. SIGPIPE is ignored from the first Take on: an output line that cannot be
// written is lost output, never the end of an update.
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
    // Gives the signals back to their former handling, keeping those that came meanwhile
    // (blocked ones still pending are taken off the process here, so they cannot act before
    // ActOn); nothing when nothing is held.
    void Release();
    bool Holding() const { return holding_; }

    // The signals held back since the last ActOn, in the order they are acted on: as they
    // came where a handler caught them, then those the system kept pending, in the order it
    // hands them over (lowest number first, as it would to a process that had them
    // blocked). Held(i) is the i-th (from 0), or 0 past the last.
    static int Held(int index);
    // Its name ("SIGHUP"), or null past the last.
    static const char* HeldName(int index);
    // Acts on each held signal in that order as if it came now, as the process handled it
    // before the hold (by default the first that ends the process ends it; SIGTSTP stops it,
    // and the next one acts once it is continued; an ignored one stays ignored), and forgets
    // them. Nothing when none is held.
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
