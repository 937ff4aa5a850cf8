// Window-message processing for the update's waits, on Qt's event loop.
#pragma once

#include "platform/platform_services.h"

#include <chrono>

namespace huzo::ui {

class QtMessagePump : public MessagePump {
public:
    // Every pending event, posted and from the window system. Posted events go out at
    // every pass; the system's side (window-system events, input, timers, sockets) is
    // asked at a pass when DispatchInterval has gone by since it was last asked, so a loop
    // that passes here at every step asks at most once a millisecond.
    void ProcessMessages() override;
    // Qt offers no "one message" step: this runs one pass of the event dispatcher without
    // waiting, which handles what is pending at that moment (possibly more than one
    // event) and nothing that arrives later. True when the pass handled something.
    bool PumpOneMessage() override;
    // While a drive command is under way: posted events and the system's side without the
    // user's input (keys, mouse, touch), which Qt keeps queued for the next ordinary pass.
    void ProcessMessagesExceptInput() override;

    static constexpr std::chrono::microseconds DispatchInterval{1000};

    // True once the connection to the X display has broken. From then on no pass runs:
    // Qt's X platform ends the process (exit) at the first pass that finds the connection
    // broken, which in the middle of an update would cut it between two drive commands.
    // The update goes on without passes; the program's own event loop ends it afterwards.
    static bool DisplayLost();

private:
    std::chrono::steady_clock::time_point lastDispatch_{};
};

}  // namespace huzo::ui
